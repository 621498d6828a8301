// What the records of the lock folders' files (LockFile.h) tell root to run to make root's lock
// files, or make them anew: the installation's own step, which makes root's lock folder first and
// makes nothing where another user made a folder or a link at its name, and whose text adopts
// nothing at any later systemd-tmpfiles --create (cmake/VexaLockFilesStep.sh.in), never a command
// that applies the text without that check.
#pragma once

#include <string>

namespace vexa::templates::platform {

// "have root make the lock files with the installation's own step, ...: <how>": the step of the
// installation that this library lies in, as the installation runs it (/usr/bin/env -i /bin/sh
// '<installation>/lib/vexa-lock-files.sh'), where it is a file of root in folders that no other
// user can change (nor any above them); else an installation as root, or the command that an
// installation by another user printed, which holds the step whole. Waits for nothing (a fork's
// child may call it as its first take tells of the lock's file).
std::string RootsStepAdvice();

}  // namespace vexa::templates::platform
