// platform/process: the process launcher. TProcess starts a program with an argument
// vector, either waiting for it to end (the backup script) or leaving it to run on by
// itself (the sound player).
#pragma once

#include "platform/process/process_launcher.h"
