# Sourced by the scripts that run a networked game on this machine: a UDP
# port for its server, so that a game a player hosts meanwhile (on the demo's
# port, or any other) and runs side by side never meet.

# Prints a port from 20000 to 59999 that no UDP socket of this machine holds
# now (as /proc/net/udp and udp6 list them). Another program may still take
# it before the server does: a caller whose server cannot open it asks again.
pick_udp_port() {
    local used=" " file port _ local_address
    for file in /proc/net/udp /proc/net/udp6; do
        [ -r "$file" ] || continue
        while read -r _ local_address _; do
            [[ "$local_address" == *:* ]] || continue
            used+="$((16#${local_address##*:})) "
        done < <(tail -n +2 "$file")
    done
    for _ in $(seq 1 1000); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        [[ "$used" == *" $port "* ]] || { echo "$port"; return 0; }
    done
    return 1
}

# Puts the port into the start configurations given (their net_port lines).
use_udp_port() {
    local port=$1
    shift
    sed -i -e "s/^net_port=.*/net_port=$port\r/" "$@"
}

# The client's log line of a step back of its game clock that the clock sync
# made (to the server's time, above 0; a loaded machine's late pong does it).
# A clock set back to 0 is not one of them: a joining client's clock starts
# again at 0 without a line.
sync_step_back='NEGATIVE TIME SHIFT! ([0-9]* ms -> [1-9][0-9]* ms)'
