# A priest at the start of the hills, where a new character starts.
s/^level_name=.*/level_name=hillbrandt\r/
s/^player_maintype=.*/player_maintype=priest\r/
s/^player_chartype=.*/player_chartype=player_knez\r/
s/^player_x=.*/player_x=7610\r/
s/^player_y=.*/player_y=6160\r/
