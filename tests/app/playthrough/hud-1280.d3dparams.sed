# The screen size of the play-through.
s/^InitialScreenWidth=.*/InitialScreenWidth=1280\r/
s/^InitialScreenHeight=.*/InitialScreenHeight=1024\r/
