#pragma once
// Settings of the Inikeep program that are not part of its window description.

// The publisher's web address, shown in the window caption.
inline constexpr char16_t kPublisherWebAddress[] = u"https://www.example.com";

// The settings file, in the program's own folder.
inline constexpr char16_t kSettingsFileName[] = u"MySettings.ini";
