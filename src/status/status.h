// Per-kind status (Active, Disabled, Hibernate until a wake-up date) in the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_store.h"
#include "util/export_values.h"

namespace quorvel {

// The text the settings file holds for a status ("Active", "Disabled", "Hibernate"); empty for a
// number that is no status.
std::string_view StatusText(std::int32_t status);

// What GetStatus makes of a kind in the loaded store, decided without changing it.
enum class StatusRepair {
    None,              // reported as it stands
    UnknownText,       // a status that is not exactly Active, Disabled or Hibernate: rewritten Active
    HibernationOver,   // the wake-up date has come: rewritten Active, the date removed
    WakeUpUnreadable,  // Hibernate with a wake-up text that gives no date: the same
};
struct StatusReading {
    std::int32_t status = Active;  // what GetStatus reports today
    StatusRepair repair = StatusRepair::None;
    std::string text;              // the status text as stored
    std::string wakeUpText;        // the wake-up text as stored
};
StatusReading PeekStatus(const SettingsStore& store, std::string_view kind);

// The bodies of the exports GetStatus and SetStatus, for a kind that is not null.
ResultCode ReadStatus(std::string_view kind, std::int32_t& status);
ResultCode ChangeStatus(std::string_view kind, std::int32_t status, std::int32_t days);

}  // namespace quorvel
