# Nobody in the village: no greeting stops the walk to the waymark.
s/^spawn_beings=.*/spawn_beings=none\r/
