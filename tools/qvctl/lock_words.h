// How qvctl words the settings lock's state, for the commands that wait for it and for doctor.
#pragma once

#include <string>

#include "diagnosis/diagnosis.h"

namespace quorvel::qvctl {

// "up to 10 seconds": how long a call waits for the lock.
std::string LockWaitText();

// The part of the lock another process holds: "another process holds the settings lock's mutex
// Local\..." or "... its lock file C:\...\Quorvel.lck"; empty when neither is held.
std::string LockHolderText(const diagnosis::LockFindings& lock);

// What keeps every call from taking the lock (LockFindings::BlocksSaves): "C:\...\Quorvel.lck is a
// folder", "an object of another kind than a mutex holds its name Local\...", ...
std::string LockBlockText(const diagnosis::LockFindings& lock);

// The mutex's name taken by an object of another kind (an event, a section, ...): Windows then
// refuses to open it as a mutex.
bool MutexNameTakenByOtherObject(const diagnosis::LockFindings& lock);

}  // namespace quorvel::qvctl
