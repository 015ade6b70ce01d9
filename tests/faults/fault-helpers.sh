#!/bin/bash
# Shared pieces of the fault-injection scripts: snapshots of a folder's bytes, the
# temporary files of ours, an ordinary user to run as, and a small file system to fill.
set -u

# snapshot FOLDER: one line per regular file, "md5  relative path", sorted.
snapshot() {
    (cd "$1" && find . -type f ! -name '.kel-filler*' -print0 | sort -z | xargs -0r md5sum)
}

# temporaries FOLDER: our temporary files anywhere below FOLDER.
temporaries() {
    find "$1" -name '.kel-tmp-*' 2>/dev/null
}

# as_user COMMAND...: runs COMMAND as an ordinary user; root ignores file permissions.
as_user() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all -- "$@"
    else
        "$@"
    fi
}

# exec_as_user COMMAND...: as_user, replacing the shell; started in the background, $!
# is then the command's own process id.
exec_as_user() {
    if [ "$(id -u)" = 0 ]; then
        exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all -- "$@"
    else
        exec "$@"
    fi
}

# mount_small FOLDER MEGABYTES: a tmpfs of that size on FOLDER; false (with a notice)
# where none can be mounted.
mount_small() {
    mkdir -p "$1"
    if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o "size=${2}m,mode=0755" tmpfs "$1" 2>/dev/null; then
        echo "NOTICE: cannot mount a small file system here (not root, or no mount allowed);" \
            "the full file system cases are skipped"
        return 1
    fi
    MOUNTED="${MOUNTED:-} $1"
    return 0
}

unmount_all() {
    local m
    for m in ${MOUNTED:-}; do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
    done
    MOUNTED=
}

# fill FOLDER: fills the file system of FOLDER to the last block.
fill() {
    dd if=/dev/zero of="$1/.kel-filler" bs=64k 2>/dev/null
    dd if=/dev/zero of="$1/.kel-filler2" bs=512 2>/dev/null
    sync
}

# age FILE...: last modified two hours ago, past the one-minute rule for leftovers.
age() {
    touch -d '2 hours ago' "$@"
}

# wait_drawn SHOT: waits until the screen shows more than one colour (the program runs
# its loop from its first frame, and only then takes keys); false after ten seconds.
wait_drawn() {
    for _ in $(seq 100); do
        import -window root "$1"
        [ "$(convert "$1" -format "%[fx:standard_deviation>0.02]" info:)" = 1 ] && return 0
        sleep 0.1
    done
    return 1
}

# reload_local_folder: Tools (in the menu bar at the top left), then its first item.
reload_local_folder() {
    xdotool mousemove 48 10 click 1
    sleep 0.5
    xdotool mousemove 94 37
    sleep 0.3
    xdotool click 1
}

# listing_matches PID FILE EXPECTED: asks for the browser's rows until, sorted (in
# FILE.sorted), they equal EXPECTED: a program under load may still be reloading. Five
# tries a second apart.
listing_matches() {
    local try
    for try in 1 2 3 4 5; do
        browser_listing "$1" "$2" || return 1
        sort "$2" >"$2.sorted"
        cmp -s "$3" "$2.sorted" && return 0
        sleep 1
    done
    return 1
}
