// The simulated named mutexes: made by the first process that asks, with a security descriptor
// (from SDDL text, or the creator token's default), opened by later ones only as far as that
// descriptor grants their token; waits, releases, and the probe without making one.
#include "sim/machine.h"

#include <cstdlib>

namespace quorvel {
namespace simwin {
namespace {

int TokenLevel(platform::ElevationType elevation) {
    return elevation == platform::ElevationType::Full ? 3 : 2;
}

// The SIDs that SDDL names by two letters, as far as the simulation knows them.
std::string SidOf(const std::string& text) {
    if (text == "BA") return kAdministratorsSid;
    if (text == "SY") return kSystemSid;
    if (text == "WD") return "S-1-1-0";
    // A full SID passes through as written; the empty string stands for an unknown name, on which
    // ParseSddl gives up.
    return text.rfind("S-1-", 0) == 0 ? text : std::string();
}

// "(A;;rights;;;sid)" or "(ML;;NW;;;ME)" at `at`: the fields between the parentheses.
bool NextAce(const std::string& text, std::size_t& at, std::vector<std::string>& fields) {
    if (at >= text.size() || text[at] != '(') return false;
    const std::size_t end = text.find(')', at);
    if (end == std::string::npos) return false;
    fields.clear();
    std::size_t start = at + 1;
    // The loop runs onto the ')' itself, so the last field is cut there as the others are at ';'.
    // "(A;;GA;;;BA)" gives "A", "", "GA", "", "", "BA": the type in 0, the rights in 2, the SID in
    // 5.
    for (std::size_t i = start; i <= end; ++i) {
        if (i == end || text[i] == ';') {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    at = end + 1;
    return fields.size() == 6;
}

// The part of SDDL that mutex descriptors here are written in: "D:" with optional flags and
// allow entries, "S:" with a mandatory label.
bool ParseSddl(const std::string& text, MutexSecurity& security) {
    security = MutexSecurity{};
    security.label = 2;
    // MutexSecurity starts with noWriteUp true, so it is cleared here: a text without an "S:" part
    // gets a label that takes no rights away.
    security.noWriteUp = false;
    std::size_t at = 0;
    std::vector<std::string> fields;
    while (at < text.size()) {
        if (text.compare(at, 2, "D:") == 0) {
            at += 2;
            while (at < text.size() && text[at] != '(' && text[at] != 'S') ++at;  // flags: P, AI, ...
            while (at < text.size() && text[at] == '(') {
                // An entry of another type, a deny entry for example, fails the whole text, so no
                // descriptor is made from part of its entries.
                if (!NextAce(text, at, fields) || fields[0] != "A") return false;
                std::uint32_t rights = 0;
                if (fields[2] == "GA") {
                    rights = sim::kMutexAllAccess;
                } else if (fields[2].rfind("0x", 0) == 0) {
                    // The digits after "0x" are read as hex: "0x00100000" gives the SYNCHRONIZE
                    // bit that ProbeNamedLock asks for.
                    rights = static_cast<std::uint32_t>(std::strtoul(fields[2].c_str() + 2, nullptr, 16));
                } else {
                    return false;
                }
                const std::string sid = SidOf(fields[5]);
                if (sid.empty()) return false;
                security.allowed.emplace_back(sid, rights);
            }
        } else if (text.compare(at, 2, "S:") == 0) {
            at += 2;
            // Unlike after "D:", no flags may stand before the entry, and a single entry is read:
            // a second "(" fails at the next turn of the loop.
            if (!NextAce(text, at, fields) || fields[0] != "ML") return false;
            const std::string& level = fields[5];
            security.label = level == "LW" ? 1 : level == "ME" ? 2 : level == "HI" ? 3 : 0;
            if (security.label == 0) return false;
            security.noWriteUp = fields[2].find("NW") != std::string::npos;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Rights add up over the entries that match the token. The Administrators entry counts only for a
// Full token, and the System entry for no token here. On a mutex with a Full creator's default
// descriptor, a Default token therefore matches nothing and gets 0.
std::uint32_t MutexAccess(const MutexSecurity& security, platform::ElevationType elevation) {
    std::uint32_t granted = 0;
    for (const auto& [sid, rights] : security.allowed) {
        const bool mine = sid == kUserSid || sid == "S-1-1-0" ||
                          (sid == kAdministratorsSid && elevation == platform::ElevationType::Full);
        if (mine) granted |= rights;
    }
    // The label takes just these three rights and leaves the others: a token at level 2 loses them
    // under label 3, but not under label 2.
    if (security.noWriteUp && TokenLevel(elevation) < security.label) granted &= ~(platform::kDeleteAccess | platform::kWriteDac | platform::kWriteOwner);
    return granted;
}

MutexSecurity DefaultMutexSecurity(platform::ElevationType elevation) {
    // noWriteUp keeps its default of true, so the label 3 given to a Full creator's mutex works
    // against lower tokens.
    MutexSecurity security;
    if (elevation == platform::ElevationType::Full) {
        security.allowed = {{kAdministratorsSid, sim::kMutexAllAccess}, {kSystemSid, sim::kMutexAllAccess}};
        security.label = 3;
    } else {
        security.allowed = {{kUserSid, sim::kMutexAllAccess}, {kSystemSid, sim::kMutexAllAccess}};
        security.label = 2;
    }
    return security;
}

void CloseProcessNamedLocks() {
    Machine& m = TheMachine();
    for (const auto& [handle, name] : m.openLocks) {
        auto found = m.mutexes.find(name);
        // openLocks has one entry per handle, so a mutex opened twice is counted down twice and
        // goes on the second, unless another process has it open. The decrement stands before the
        // other count's test, so it happens whatever that one says.
        if (found != m.mutexes.end() && --found->second.handles == 0 && found->second.handlesElsewhere == 0) {
            m.mutexes.erase(found);
        }
    }
    m.openLocks.clear();
    m.locks.clear();
}

}  // namespace simwin

using namespace simwin;

namespace platform {

bool CurrentUserSid(std::u16string& sid, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::UserSid, lastError)) return false;
    sid = Widen(kUserSid);
    return true;
}

SecurityDescriptor DescriptorFromSddl(const WideChar* sddl, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::Descriptor, lastError)) return nullptr;
    MutexSecurity security;
    if (sddl == nullptr || !ParseSddl(Narrow(sddl), security)) {
        lastError = kErrorInvalidParameter;
        return nullptr;
    }
    void* descriptor = NewHandle();
    // The returned value is only a key into `descriptors`; no object stands behind the pointer, so
    // it must not be dereferenced.
    TheMachine().descriptors[HandleValue(descriptor)] = security;
    return descriptor;
}

void FreeSecurityDescriptor(SecurityDescriptor descriptor) {
    Lock lock(MachineMutex());
    if (Gone(sim::Op::FreeDescriptor)) return;
    TheMachine().descriptors.erase(HandleValue(descriptor));
}

NamedLock OpenNamedLock(const WideChar* name, SecurityDescriptor descriptor, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::OpenLock, lastError)) return nullptr;
    Machine& m = TheMachine();
    const std::u16string key(name, WideLength(name));
    auto existing = m.mutexes.find(key);
    if (existing != m.mutexes.end()) {
        // An existing mutex keeps its maker's security, and the descriptor passed in is not looked
        // at. One missing bit of kMutexWaitAndRelease is enough to refuse the open.
        if ((MutexAccess(existing->second.security, m.elevation) & kMutexWaitAndRelease) != kMutexWaitAndRelease) {
            lastError = kErrorAccessDenied;
            return nullptr;
        }
    } else {
        NamedMutex made;
        if (descriptor != nullptr) {
            const auto found = m.descriptors.find(HandleValue(descriptor));
            if (found == m.descriptors.end()) {
                lastError = kErrorInvalidParameter;  // no descriptor of this process
                return nullptr;
            }
            // A copy, so the caller may free the descriptor as soon as the mutex is made.
            made.security = found->second;
        } else {
            made.security = DefaultMutexSecurity(m.elevation);
        }
        existing = m.mutexes.emplace(key, made).first;
    }
    // Both paths meet here: a mutex just made has 0 handles and gets its first. Each open returns
    // a handle of its own, which needs its own close.
    ++existing->second.handles;
    void* handle = NewHandle();
    m.openLocks[HandleValue(handle)] = key;
    return handle;
}

// A wait is granted at once (the simulated machine runs one caller at a time) unless a failure
// is injected (a timeout) or another process holds the mutex: that wait runs out after its
// timeout. (A handle that the library kept from a machine before Reset waits as any other.)
bool WaitForNamedLock(NamedLock handle, std::uint32_t timeoutMs) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::AcquireLock)) return false;
    Machine& m = TheMachine();
    const auto open = m.openLocks.find(HandleValue(handle));
    if (open != m.openLocks.end() && m.locksHeldElsewhere.count(open->second) == 1) {
        // The whole timeout passes as slept time, which MillisecondsSinceStart reports. An
        // injected failure has returned earlier and adds none.
        m.sleptMs += timeoutMs;
        return false;
    }
    // Waiting twice on one handle leaves a single entry in the set, and one release removes it.
    m.locks.insert(HandleValue(handle));
    return true;
}

void ReleaseNamedLock(NamedLock handle) {
    Lock lock(MachineMutex());
    if (Gone(sim::Op::ReleaseLock)) return;
    TheMachine().locks.erase(HandleValue(handle));
}

void CloseNamedLock(NamedLock handle) {
    Lock lock(MachineMutex());
    if (Gone(sim::Op::CloseLock)) return;
    Machine& m = TheMachine();
    const auto open = m.openLocks.find(HandleValue(handle));
    // A handle already closed is not in openLocks; returning here keeps its mutex from being
    // counted down a second time.
    if (open == m.openLocks.end()) return;
    m.locks.erase(HandleValue(handle));
    auto found = m.mutexes.find(open->second);
    if (found != m.mutexes.end() && --found->second.handles == 0 && found->second.handlesElsewhere == 0) {
        m.mutexes.erase(found);
    }
    m.openLocks.erase(open);
}

// Held only when a test says another process holds it; the simulated machine's own callers
// release theirs before they return.
NamedLockState ProbeNamedLock(const WideChar* name, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ProbeLock, lastError)) return NamedLockState::Unknown;
    Machine& m = TheMachine();
    const std::u16string key(name, WideLength(name));
    // Asked first, as HoldNamedLockElsewhere records a name without making a mutex: such a name is
    // Held even when `mutexes` has no entry for it, and whatever rights the caller would get.
    if (m.locksHeldElsewhere.count(key) == 1) return NamedLockState::Held;
    const auto found = m.mutexes.find(key);
    if (found == m.mutexes.end()) return NamedLockState::NotOpen;
    if ((MutexAccess(found->second.security, m.elevation) & 0x00100000u) == 0) {  // SYNCHRONIZE
        lastError = kErrorAccessDenied;
        return NamedLockState::Unknown;
    }
    return NamedLockState::Free;
}

}  // namespace platform

namespace sim {

int HeldLockCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().locks.size());
}

int OpenLockCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().openLocks.size());
}

void HoldNamedLockElsewhere(const std::u16string& name, bool held) {
    Lock lock(MachineMutex());
    if (held) {
        TheMachine().locksHeldElsewhere.insert(name);
    } else {
        TheMachine().locksHeldElsewhere.erase(name);
    }
}

void HandOverNamedLocks() {
    Lock lock(MachineMutex());
    Machine& m = TheMachine();
    for (const auto& [handle, name] : m.openLocks) {
        // Handles move over one for one: 2 here and 0 elsewhere become 0 and 2, so the mutex stays
        // with its security, and later opens are checked against that.
        NamedMutex& mutex = m.mutexes[name];
        --mutex.handles;
        ++mutex.handlesElsewhere;
    }
    m.openLocks.clear();
    m.locks.clear();
}

void MakeNamedLockElsewhere(const std::u16string& name, Elevation creator) {
    Lock lock(MachineMutex());
    NamedMutex& mutex = TheMachine().mutexes[name];
    // Both counts are 0 when the lookup above has just made the entry; a mutex already open keeps
    // its first maker's security. The cast relies on Elevation and ElevationType numbering their
    // values alike.
    if (mutex.handles == 0 && mutex.handlesElsewhere == 0) {
        mutex.security = DefaultMutexSecurity(static_cast<platform::ElevationType>(creator));
    }
    ++mutex.handlesElsewhere;
}

// Every bit of `access` must be granted, and a name without a mutex gives false whatever is asked.
bool NamedLockOpensFor(const std::u16string& name, Elevation elevation, std::uint32_t access) {
    Lock lock(MachineMutex());
    const auto found = TheMachine().mutexes.find(name);
    return found != TheMachine().mutexes.end() &&
           (MutexAccess(found->second.security, static_cast<platform::ElevationType>(elevation)) & access) == access;
}

int OpenDescriptorCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().descriptors.size());
}

}  // namespace sim
}  // namespace quorvel
