#pragma once

#include <array>

// The launcher's catalog and the web addresses it opens. Every address of the
// program lives in Catalog.cpp, so that moving the shop or the home page is a
// change in one file.

// One catalog entry: a button that starts an example program.
struct TCatalogEntry {
  const char* Caption;    // UTF-8
  const char* Folder;     // below "Demos/" in the launcher's folder, ends with '/'
  const char* Program;    // the program file inside Folder
  int ImageIndex;         // icon of the catalog button in the launcher's image list
  int OrderImage;         // N of the order-link icon "ImageN"; 0 when the entry shares its group's icon
  const char* OrderHint;  // hint of that icon; null when OrderImage is 0
  const char* OrderPage;  // order page of that icon; null when OrderImage is 0
};

constexpr int kCatalogColumns = 4;
constexpr int kCatalogRows = 13;

// Column by column, top to bottom: entry i stands in column i / 13 and row i % 13.
extern const std::array<TCatalogEntry, kCatalogColumns * kCatalogRows> kCatalog;

// The collection's order page ("Order", "Order now", "Buy the Collection").
extern const char* const kCollectionOrderPage;
// The publisher's home page ("Visit us" and its hint).
extern const char* const kHomePage;
// The web page of the icon set that the launcher's pictures come from.
extern const char* const kIconSetPage;
