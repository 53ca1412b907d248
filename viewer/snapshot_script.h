// The Snapshot script: "kelvano.cmd" in the current directory, run by the REXX interpreter once
// both snapshot files are written.
#pragma once

// Runs the script as a command with one omitted argument and shows a non-empty result in a box
// with the window title as caption; no script, a failing script or no text shows nothing.
// Receiver thread; it waits while the box is open.
void RunSnapshotScript();
