#!/usr/bin/env bash
# Runs a test that opens windows on its own private Xvfb display, so that window tests run
# side by side and never take the keyboard focus of another test or of the desktop.
exec bash "$(dirname "$0")/../scripts/with-xvfb.sh" "$@"
