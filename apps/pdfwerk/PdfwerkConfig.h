#pragma once
// Settings of Pdfwerk that are not part of its window description: who
// publishes the example. The address appears in the window caption, in the
// Hello World sample and in every PDF file's document information.

// The publisher's web address (a reserved example domain).
inline constexpr char16_t kPublisherWebAddress[] = u"https://www.example.com";

// The publisher's company name.
inline constexpr char16_t kPublisherCompanyName[] = u"Example Software";
