# How the scripts that write beside the player's files (the data folder, the
# save root) write them, sourced by those scripts. It keeps the game's own
# rule:
#   - nothing is written through a link, and no file is emptied or written
#     over in place: a script writes a new file of its own (mktemp, beside
#     the place) and renames it into the place, which replaces the name in
#     the place, never the file a link or another name of it leads to;
#   - a file the script reads or takes as its own is a plain file with no
#     other name (own_file): a link, a file that has another name (shared
#     with someone's) or a folder in a script's place is someone else's;
#     it is set aside under a free name (set_aside) and said, or left alone;
#   - a lock is a folder opened for reading (lock_folder): nothing is made
#     or written for it;
#   - a failure is said, naming the file, and ends the script with a status
#     other than 0 (or, where the script goes on, gives it).
# The caller sets files_who to its name, for what it says.

files_said() {
    echo "${files_who:-script}: $*" >&2
}

# Whether PATH is a file the script may read or replace as its own.
own_file() { # PATH
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %h -- "$1")" = 1 ]
}

# Whether PATH (relative to FOLDER) is a file the script may read or replace
# as its own, reached through folders that are no links.
own_path() { # FOLDER PATH
    local at=$1 rest=$2
    while [[ $rest == */* ]]; do
        at="$at/${rest%%/*}"
        rest=${rest#*/}
        [ -d "$at" ] && [ ! -L "$at" ] || return 1
    done
    own_file "$at/$rest"
}

# Whether something is at PATH (a dangling link too).
taken() { # PATH
    [ -e "$1" ] || [ -L "$1" ]
}

# The first free name of PATH.SUFFIX, PATH.SUFFIX.2, ...
free_name() { # PATH SUFFIX
    local name="$1.$2" n=2
    while taken "$name"; do
        name="$1.$2.$n"
        n=$((n + 1))
    done
    printf '%s\n' "$name"
}

# Renames whatever is at PATH (a file, a link, a folder) to a free name,
# never over anything; the new name into set_aside_as. False, said, when it
# could not be moved.
set_aside() { # PATH SUFFIX
    set_aside_as=$(free_name "$1" "$2")
    if ! mv -nT -- "$1" "$set_aside_as" || taken "$1" || ! taken "$set_aside_as"; then
        files_said "$1 cannot be set aside as $set_aside_as"
        return 1
    fi
}

# Puts NEW (a file the script made) in PLACE in one rename. What is in the
# place and is not a file of the script's own (a link, a folder, a file
# with another name) is first set aside as PLACE.player and said. False,
# said, on a failure; NEW is then removed.
put_in_place() { # NEW PLACE
    if taken "$2" && ! own_file "$2"; then
        if ! set_aside "$2" player; then
            rm -f -- "$1"
            return 1
        fi
        files_said "$2 was not a file of this script's own (a link, a folder or a file with another name):" \
            "it is kept as $set_aside_as"
    fi
    if ! mv -fT -- "$1" "$2"; then
        rm -f -- "$1"
        files_said "$2 cannot be written"
        return 1
    fi
}

# Makes the folders of PATH below FOLDER (PATH relative to it): each one in
# the way that is not a folder of its own (a link, a file) is set aside as
# NAME.player and said. False, said, on a failure.
make_folders() { # FOLDER PATH
    local at=$1 part rest=$2
    while [[ $rest == */* ]]; do
        part=${rest%%/*}
        rest=${rest#*/}
        at="$at/$part"
        if [ -L "$at" ] || { taken "$at" && [ ! -d "$at" ]; }; then
            set_aside "$at" player || return 1
            files_said "$at was not a folder: it is kept as $set_aside_as"
        fi
        if [ ! -d "$at" ] && ! mkdir -- "$at"; then
            files_said "the folder $at cannot be made"
            return 1
        fi
    done
}

# Holds a lock on FOLDER on file descriptor 9 until the script ends: the
# folder is opened for reading, so no file is made or written for it.
lock_folder() { # FOLDER
    if ! exec 9< "$1"; then
        files_said "$1 cannot be opened to be locked"
        return 1
    fi
    flock 9
}
