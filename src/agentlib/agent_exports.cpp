// QuorvelAgent.dll's exports: argument checks, then the library's own settings session, store,
// writer and calendar. No exception leaves here.
#include "quorvel/agent.h"

#include <new>
#include <optional>
#include <string>

#include "agentlib/agent_entries.h"
#include "api/text_buffer.h"
#include "quorvel/quorvel.h"
#include "settings/settings_session.h"
#include "status/calendar.h"
#include "util/export_values.h"

using namespace quorvel;

// Gives an agent a C interface to the settings and to date texts. Open makes a session, Get, Set,
// Remove and Save work on it, and Close frees it; Set and Remove change the session's store, and
// Save is the separate call that writes it out. DateText and Version need no session.
struct QuorvelAgentSession {
    SettingsSession settings{SessionAccess::AsFound};
};

extern "C" {

int32_t QUORVEL_AGENT_CALL QuorvelAgentOpen(QuorvelAgentSession** session) {
    if (session == nullptr) return InvalidArgument;
    *session = nullptr;
    // The caller's pointer is null by now, so a failed Open leaves a null session, which Close
    // ignores and the other session calls answer with 1.
    try {
        auto* opened = new QuorvelAgentSession;
        // Under the lock, and loaded or missing (never an unreadable file: nothing is to be
        // saved over it); a missing file is not saved (Save gives 5).
        if (!opened->settings.Locked() || opened->settings.Loaded() == LoadOutcome::Unreadable) {
            delete opened;
            return SettingsFileUnavailable;
        }
        *session = opened;
        return Success;
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

void QUORVEL_AGENT_CALL QuorvelAgentClose(QuorvelAgentSession* session) {
    delete session;
}

int32_t QUORVEL_AGENT_CALL QuorvelAgentGet(QuorvelAgentSession* session, const char* section, const char* key,
                                           char* buffer, uint32_t* size) {
    if (session == nullptr || section == nullptr || key == nullptr || size == nullptr) return InvalidArgument;
    // With *size at 0 a caller learns the size first: for "abc" it gets 7 and *size 4, and buffer
    // may be null in that call.
    return CopyTextOut(session->settings.Store().GetValue(section, key), buffer, size);
}

int32_t QUORVEL_AGENT_CALL QuorvelAgentSet(QuorvelAgentSession* session, const char* section, const char* key,
                                           const char* value) {
    if (session == nullptr || section == nullptr || key == nullptr || value == nullptr) return InvalidArgument;
    try {
        // Asked before the store is touched, so a refused entry leaves the session as it was.
        if (!AgentMaySet(section, key, value)) return InvalidArgument;
        session->settings.Store().SetValue(section, key, value);
        return Success;
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

int32_t QUORVEL_AGENT_CALL QuorvelAgentRemove(QuorvelAgentSession* session, const char* section, const char* key) {
    if (session == nullptr || section == nullptr || key == nullptr) return InvalidArgument;
    try {
        session->settings.Store().SetValue(section, key, "");
        return Success;
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

int32_t QUORVEL_AGENT_CALL QuorvelAgentSave(QuorvelAgentSession* session) {
    if (session == nullptr) return InvalidArgument;
    try {
        return session->settings.Save();
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

int32_t QUORVEL_AGENT_CALL QuorvelAgentDateText(int32_t days, char* buffer, uint32_t* size) {
    if (size == nullptr) return InvalidArgument;
    try {
        // Today is asked anew in each call, so a text can change between the size query and the
        // copy. A count that AddDays can't use gives 1.
        const std::optional<CalendarDate> date = AddDays(LocalToday(), days);
        if (!date) return InvalidArgument;
        return CopyTextOut(FormatDate(*date), buffer, size);
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

uint32_t QUORVEL_AGENT_CALL QuorvelAgentVersion(void) {
    // 1.4.0 packs to 0x010400, which is 66560. Minor and patch must each stay below 256, or they
    // would run into the part above.
    return (QUORVEL_VERSION_MAJOR << 16) | (QUORVEL_VERSION_MINOR << 8) | QUORVEL_VERSION_PATCH;
}

}  // extern "C"
