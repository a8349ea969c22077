// What the settings tests share: a fresh working directory per test, the
// three files, and reading what the loader writes to standard output.
#ifndef TESTS_SETTINGS_SETTINGS_FIXTURE_H
#define TESTS_SETTINGS_SETTINGS_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/state.h"
#include "settings/settings.h"
#include "tests/support/support.h"

const char *const FILES[3] = {"SAVE_DATA/hour.txt", "SAVE_DATA/minutes.txt", "SAVE_DATA/alarm_sound_no.txt"};
int8_t *const VALUES[3] = {&alarm_hour, &alarm_minutes, &alarm_sound_no};

inline void SetAlarm(int hour, int minutes, int sound_no)
{
    alarm_hour = static_cast<int8_t>(hour);
    alarm_minutes = static_cast<int8_t>(minutes);
    alarm_sound_no = static_cast<int8_t>(sound_no);
}

// The names in a folder, sorted and joined by spaces.
std::string Entries(const char *path);

inline std::string LoadCapturingStdout()
{
    return CaptureStdout([] { LoadSettings(); });
}

// Each test runs in a fresh folder of its own as working directory.
class SettingsDir : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
        SetAlarm(0, 0, 0);
    }

    void TearDown() override { std::filesystem::current_path(home_); }

    TempDir dir_;
    std::filesystem::path home_;
};

using SettingsReader = SettingsDir;
using SettingsLoad = SettingsDir;
using SettingsSave = SettingsDir;

#endif
