#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/text.h"

namespace quorvel {
namespace {

std::vector<std::string> SectionsInWalkOrder(const SettingsStore& store) {
    std::vector<std::string> sections;
    for (const auto& [composite, value] : store.Entries()) {
        std::string section = composite.substr(0, composite.find('/'));
        if (sections.empty() || sections.back() != section) sections.push_back(section);
    }
    return sections;
}

TEST(SettingsStore, GetValueNormalisesSectionAndKey) {
    SettingsStore store;
    store.SetValue("settings", "maxretries", "3");
    EXPECT_EQ(store.GetValue("  Settings  ", "MaxRetries\t"), "3");
    EXPECT_EQ(&store.GetValue("settings", "maxretrie"), &SharedEmptyValue());
    EXPECT_EQ(&store.GetValue("", ""), &SharedEmptyValue());
}

TEST(SettingsStore, SetValueRejectsBadNamesAndChangesNothing) {
    struct Case {
        const char* name;
        std::string section, key;
    };
    const Case cases[] = {
        {"empty section", "", "status"},
        {"empty key", "ulog", ""},
        {"blank section", " \t", "status"},
        {"blank key", "ulog", "\r\n"},
        {"slash in section", "ulog/old", "status"},
        {"slash in key", "ulog", "a/b"},
        {"slash alone", "/", "status"},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        store.SetValue("ulog", "status", "Active");
        EXPECT_EQ(&store.SetValue(c.section, c.key, "Disabled"), &SharedEmptyValue()) << c.name;
        ASSERT_EQ(store.Entries().size(), 1u) << c.name;
        EXPECT_EQ(store.GetValue("ulog", "status"), "Active") << c.name;
    }
}

TEST(SettingsStore, SetValueStoresAsPassedAndRemovesOnBlankValues) {
    SettingsStore store;
    const std::string& stored = store.SetValue(" URL ", "Settings", " https://x/ ");
    EXPECT_EQ(stored, " https://x/ ");
    EXPECT_EQ(&stored, &store.GetValue("url", "settings"));

    store.SetValue("ulog", "wakeupdate", "2026-Mar-10");
    store.SetValue("ulog", "status", "Hibernate");
    EXPECT_EQ(&store.SetValue("ulog", "wakeupdate", ""), &SharedEmptyValue());
    EXPECT_EQ(&store.GetValue("ulog", "wakeupdate"), &SharedEmptyValue());

    store.SetValue("ulog", "wakeupdate", "2026-Mar-11");
    EXPECT_EQ(&store.SetValue("ULOG", " WakeUpDate ", "  "), &SharedEmptyValue());
    EXPECT_EQ(&store.SetValue("ulog", "wakeupdate", "\t"), &SharedEmptyValue());  // absent
    EXPECT_EQ(&store.SetValue("nosuch", "key", ""), &SharedEmptyValue());

    ASSERT_EQ(store.Entries().size(), 2u);
    EXPECT_EQ(store.GetValue("ulog", "status"), "Hibernate");
    EXPECT_TRUE(SharedEmptyValue().empty());
}

TEST(SettingsStore, SetValueAcceptsAViewOfAStoredValue) {
    SettingsStore store;
    store.SetValue("a", "k1", std::string(100, 'v'));
    // Every insert below may move the table; the value passed lives inside it.
    for (int i = 0; i < 64; ++i) store.SetValue("a", "k" + std::to_string(i + 2), store.GetValue("a", "k1"));
    EXPECT_EQ(store.GetValue("a", "k65"), std::string(100, 'v'));
    store.SetValue("a", "k1", store.GetValue("a", "k1"));
    EXPECT_EQ(store.GetValue("a", "k1"), std::string(100, 'v'));
}

TEST(SettingsStore, WalksSectionsInCompositeKeyOrder) {
    SettingsStore store;
    for (const char* section : {"ulogs", "ulog", "ulog0", "ulog.bak", "ulog-old"}) {
        store.SetValue(section, "status", "Active");
        store.SetValue(section, "B", "x");
        store.SetValue(section, "a", "x");
    }
    EXPECT_EQ(SectionsInWalkOrder(store),
              (std::vector<std::string>{"ulog-old", "ulog.bak", "ulog", "ulog0", "ulogs"}));
    const auto& entries = store.Entries();
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries[0].first, "ulog-old/a");
    EXPECT_EQ(entries[1].first, "ulog-old/b");
    EXPECT_EQ(entries[2].first, "ulog-old/status");
    EXPECT_EQ(entries[6].first, "ulog/a");
}

TEST(SettingsStore, BytesAboveAsciiSortAfterAscii) {
    SettingsStore store;
    store.SetValue("s", "\xC3\xA9", "high");
    store.SetValue("s", "z", "low");
    store.SetValue("s", "zz", "longer");
    const auto& entries = store.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "s/z");
    EXPECT_EQ(entries[1].first, "s/zz");
    EXPECT_EQ(entries[2].first, "s/\xC3\xA9");
}

TEST(SettingsStore, PutEntryStoresExactlyAndTheLastPutWins) {
    SettingsStore store;
    store.PutEntry("/", "empty section and key");
    store.PutEntry("A b/c/d", "as passed");
    store.PutEntry("x/k", "first");
    store.PutEntry("x/k", "second");
    EXPECT_FALSE(store.Empty());
    EXPECT_EQ(store.GetValue("", ""), "empty section and key");
    EXPECT_EQ(store.GetValue("x", "k"), "second");
    EXPECT_EQ(&store.GetValue("a b", "c/d"), &SharedEmptyValue());  // not normalised on the way in
    ASSERT_EQ(store.Entries().size(), 3u);
    EXPECT_EQ(store.Entries()[1].first, "A b/c/d");

    store.Clear();
    EXPECT_TRUE(store.Empty());
    EXPECT_TRUE(store.Entries().empty());
    EXPECT_EQ(&store.GetValue("x", "k"), &SharedEmptyValue());
}

// PutEntry, SetValue and lookups interleaved, against an ordered map doing the same.
TEST(SettingsStore, MixedChangesMatchAnOrderedMap) {
    std::mt19937 random(7);
    const std::vector<std::string> names = {"a", "b", "ab", "a-b", "a0", "B", " c ", "a/b"};
    auto pick = [&] { return names[random() % names.size()]; };

    SettingsStore store;
    std::map<std::string, std::string> model;
    for (int step = 0; step < 3000; ++step) {
        const std::string section = pick(), key = pick();
        const std::string composite = Lowercase(Trim(section)) + "/" + Lowercase(Trim(key));
        const std::string value = (random() % 4 == 0) ? " " : std::to_string(step);
        switch (random() % 5) {
            case 0:
            case 1:
                store.PutEntry(composite, value);
                model[composite] = value;
                break;
            case 2:
            case 3:
                store.SetValue(section, key, value);
                if (composite.find('/') != composite.rfind('/')) break;  // refused
                if (Trim(value).empty()) model.erase(composite); else model[composite] = value;
                break;
            default: {
                const auto found = model.find(composite);
                ASSERT_EQ(store.GetValue(section, key), found == model.end() ? "" : found->second);
            }
        }
        if (step % 500 == 499) {
            ASSERT_EQ(store.Entries(), (std::vector<SettingsStore::Entry>(model.begin(), model.end())));
        }
    }
}

}  // namespace
}  // namespace quorvel
