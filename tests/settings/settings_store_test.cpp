#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "support/previous_settings/previous_settings.h"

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
    EXPECT_EQ(store.GetValue("settings", "maxretrie"), "");
    EXPECT_EQ(store.GetValue("", ""), "");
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
        EXPECT_EQ(store.SetValue(c.section, c.key, "Disabled"), "") << c.name;
        ASSERT_EQ(store.Entries().size(), 1u) << c.name;
        EXPECT_EQ(store.GetValue("ulog", "status"), "Active") << c.name;
    }
}

TEST(SettingsStore, SetValueStoresAsPassedAndRemovesOnBlankValues) {
    SettingsStore store;
    EXPECT_EQ(store.SetValue(" URL ", "Settings", " https://x/ "), " https://x/ ");
    EXPECT_EQ(store.GetValue("url", "settings"), " https://x/ ");

    store.SetValue("ulog", "wakeupdate", "2026-Mar-10");
    store.SetValue("ulog", "status", "Hibernate");
    EXPECT_EQ(store.SetValue("ulog", "wakeupdate", ""), "");
    EXPECT_EQ(store.GetValue("ulog", "wakeupdate"), "");

    store.SetValue("ulog", "wakeupdate", "2026-Mar-11");
    EXPECT_EQ(store.SetValue("ULOG", " WakeUpDate ", "  "), "");
    EXPECT_EQ(store.SetValue("ulog", "wakeupdate", "\t"), "");  // absent
    EXPECT_EQ(store.SetValue("nosuch", "key", ""), "");

    ASSERT_EQ(store.Entries().size(), 2u);
    EXPECT_EQ(store.GetValue("ulog", "status"), "Hibernate");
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

// Of the entries read under one name, the last counts; a change replaces it and a removal takes
// every one, so that no earlier value shows through.
TEST(SettingsStore, ChangesOfANameReadTwice) {
    const std::string text = "[a]\nk=1\nK=2\n[b]\nk=b\n[A]\n k =3\n";
    SettingsStore store;
    ParseSettingsText(store, text);
    EXPECT_EQ(store.GetValue("a", "k"), "3");
    EXPECT_EQ(store.Entries(), (std::vector<SettingsStore::Entry>{{"a/k", "3"}, {"b/k", "b"}}));

    store.SetValue("a", "k", "4");
    EXPECT_EQ(store.Entries(), (std::vector<SettingsStore::Entry>{{"a/k", "4"}, {"b/k", "b"}}));
    store.SetValue("a", "k", "");
    EXPECT_EQ(store.GetValue("a", "k"), "");
    EXPECT_EQ(store.Entries(), (std::vector<SettingsStore::Entry>{{"b/k", "b"}}));
    store.SetValue("b", "k", " ");
    EXPECT_TRUE(store.Empty());
    EXPECT_EQ(FormatSettingsText(store), "");
}

// The store points into text it holds: a copy or a move of it, also of a short text held inside
// the string itself, still reads the same entries.
TEST(SettingsStore, CopiesAndMovesKeepTheirEntries) {
    for (const std::string text : {"k=v", "[S]\nK=V\n[a/b]\nc=d\n"}) {
        SettingsStore read;
        ParseSettingsText(read, text);
        read.SetValue("set", "later", "value");
        const auto entries = read.Entries();
        SettingsStore copy = read;
        SettingsStore moved = std::move(read);
        SettingsStore assigned;
        assigned = copy;
        for (const SettingsStore* store : {&copy, &moved, &assigned}) {
            EXPECT_EQ(store->Entries(), entries) << text;
            EXPECT_EQ(store->GetValue("set", "later"), "value") << text;
        }
    }
}

// Reads, changes and lookups interleaved, against the previous implementation doing the same.
TEST(SettingsStore, MixedChangesMatchThePreviousStore) {
    std::mt19937 random(7);
    const std::vector<std::string> names = {"a", "b", "ab", "a-b", "a0", "B", " c ", "a/b", ""};
    auto pick = [&] { return names[random() % names.size()]; };

    SettingsStore store;
    previous::Store model;
    for (int step = 0; step < 3000; ++step) {
        const std::string section = pick(), key = pick();
        const std::string value = (random() % 4 == 0) ? " " : std::to_string(step);
        switch (random() % 6) {
            case 0: {  // read back what the model would save, with a few lines of its own
                const std::string text = previous::FormatSettingsText(model) + "[" + section + "]\n" + key +
                                         "=" + value + "\n" + key + "\n";
                ParseSettingsText(store, text);
                previous::ParseSettingsText(model, text);
                break;
            }
            case 1:
            case 2:
                ASSERT_EQ(store.SetValue(section, key, value), model.SetValue(section, key, value));
                break;
            default:
                ASSERT_EQ(store.GetValue(section, key), model.GetValue(section, key));
        }
        if (step % 100 == 99) {
            ASSERT_EQ(store.Entries(), model.Entries());
            ASSERT_EQ(store.Empty(), model.Empty());
        }
    }
}

}  // namespace
}  // namespace quorvel
