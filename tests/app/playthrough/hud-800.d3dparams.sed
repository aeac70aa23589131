# The screen size of the play-through.
s/^InitialScreenWidth=.*/InitialScreenWidth=800\r/
s/^InitialScreenHeight=.*/InitialScreenHeight=600\r/
