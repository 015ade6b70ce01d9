#!/bin/bash
# with-xvfb.sh [-s WxHxD] COMMAND...: runs COMMAND on a private Xvfb display, checked
# to be its own (tests started at the same moment never share one, unlike xvfb-run -a),
# and returns COMMAND's status.
set -u
SCREEN=1280x1024x24
if [ "${1:-}" = "-s" ]; then
    SCREEN=$2
    shift 2
fi
. "$(dirname "$0")/support/e2e.sh"
start_display "$SCREEN" || exit 1
"$@"
status=$?
stop_display
exit $status
