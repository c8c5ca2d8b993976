/*
 * Defines the launcher's web addresses and its 52-entry catalog: 4 columns of 13. The entries are
 * listed column by column, with a blank line between columns. All shop pages are built from one
 * prefix macro, which is undefined at the end of the file. Members of a group share one button
 * image index (20 for the five Firemonkey entries, 22 for the seven OpenGL entries, 28 for the six
 * object entries). Only one entry per group carries an order icon number, hint and page; the
 * others have 0 and nulls. The order icon numbers and the three bracket numbers together use each
 * of 2 to 41 exactly once.
 */
#include "Catalog.h"

// Adjacent string literals join at compile time, so each shop page written as KD_SHOP followed by
// a literal is a single constant string. Changing the prefix here moves every shop page at once.
// This includes the collection's order page and every catalog entry's order page.
#define KD_SHOP "https://shop.example.com/quabro/"

// Opened by the launcher's Order button, its "Order now" link and the About dialog's "Buy the
// Collection" link.
const char* const kCollectionOrderPage = KD_SHOP "collection";
// Opened by the "Visit us" status-bar link; the launcher also shows this text as that link's hint.
const char* const kHomePage = "https://www.example.com/";
// Used in the About dialog's credit link.
const char* const kIconSetPage = "https://icons.example.org/tango/";

namespace {
// The order-icon hint of every entry that has its own icon. Group icons carry a hint that gives
// the group's size instead, such as "Buy these 5 examples" for the Firemonkey group. An entry with
// OrderImage 0 has null hint and page, and the launcher creates no order icon for it.
constexpr const char* kBuyOne = "Buy this example";
}  // namespace

// The folder numbers follow the order in which the examples were written, not
// the catalog order; Pdfwerk and Inikeep keep the folders 13 and 9.
const std::array<TCatalogEntry, kCatalogColumns* kCatalogRows> kCatalog = {{
    {"PNG splash screen", "19/", "png-splash-screen", 0, 32, kBuyOne, KD_SHOP "png-splash-screen"},
    {"Delphi database example", "1/", "database-example", 1, 2, kBuyOne, KD_SHOP "database-example"},
    {"Database filtering", "2/", "database-filtering", 2, 3, kBuyOne, KD_SHOP "database-filtering"},
    {"Database printing", "3/", "database-printing", 3, 4, kBuyOne, KD_SHOP "database-printing"},
    {"Database all in one", "4/", "database-all-in-one", 4, 5, kBuyOne, KD_SHOP "database-all-in-one"},
    {"Custom print preview", "5/", "custom-print-preview", 5, 6, kBuyOne, KD_SHOP "custom-print-preview"},
    {"Report parameters", "6/", "report-parameters", 6, 7, kBuyOne, KD_SHOP "report-parameters"},
    {"Create PDF by code", "7/", "create-pdf-by-code", 7, 8, kBuyOne, KD_SHOP "create-pdf-by-code"},
    {"Searching for files", "12/", "searching-for-files", 8, 25, kBuyOne, KD_SHOP "searching-for-files"},
    {"Edits examples", "8/", "edits-examples", 9, 10, kBuyOne, KD_SHOP "edits-examples"},
    {"Ini files and settings", "9/", "inikeep", 10, 11, kBuyOne, KD_SHOP "ini-files-and-settings"},
    {"Download a file", "10/", "download-a-file", 11, 12, kBuyOne, KD_SHOP "download-a-file"},
    {"Upload file to server", "11/", "upload-file-to-server", 12, 13, kBuyOne, KD_SHOP "upload-file-to-server"},

    {"Create PDF using Zephra", "13/", "pdfwerk", 7, 26, kBuyOne, KD_SHOP "create-pdf-using-zephra"},
    {"Status Bar example", "14/", "status-bar-example", 14, 22, kBuyOne, KD_SHOP "status-bar-example"},
    {"Calculated fields", "16/", "calculated-fields", 15, 28, kBuyOne, KD_SHOP "calculated-fields"},
    {"Invoices example", "15/", "invoices-example", 16, 27, kBuyOne, KD_SHOP "invoices-example"},
    {"Scheduled task", "17/", "scheduled-task", 17, 30, kBuyOne, KD_SHOP "scheduled-task"},
    {"PNG transparent form", "18/", "png-transparent-form", 18, 31, kBuyOne, KD_SHOP "png-transparent-form"},
    {"Remote desktop example", "20/", "remote-desktop", 19, 33, kBuyOne, KD_SHOP "remote-desktop"},
    {"Firemonkey\u2122 - 2D drawing", "FM/1/", "firemonkey-2d-drawing", 20, 0, nullptr, nullptr},
    {"Firemonkey\u2122 - 2D selecting", "FM/2/", "firemonkey-2d-selecting", 20, 0, nullptr, nullptr},
    {"Firemonkey\u2122 - 2D plane in 3D", "FM/6/", "firemonkey-2d-plane-in-3d", 20, 16, "Buy these 5 examples",
     KD_SHOP "firemonkey-examples"},
    {"Firemonkey\u2122 - database", "FM/4/", "firemonkey-database", 20, 0, nullptr, nullptr},
    {"Firemonkey\u2122 - camera rotation", "FM/5/", "firemonkey-camera-rotation", 20, 0, nullptr, nullptr},
    {"Dialogs in Delphi", "21/", "dialogs-in-delphi", 21, 23, kBuyOne, KD_SHOP "dialogs-in-delphi"},

    {"OpenGL 2D - line drawing", "OpenGL/1/", "opengl-2d-line-drawing", 22, 0, nullptr, nullptr},
    {"OpenGL 2D - text", "OpenGL/2/", "opengl-2d-text", 22, 0, nullptr, nullptr},
    {"OpenGL 2D - rectangle lines", "OpenGL/4/", "opengl-2d-rectangle-lines", 22, 0, nullptr, nullptr},
    {"OpenGL 2D - triangles", "OpenGL/5/", "opengl-2d-triangles", 22, 17, "Buy these 7 examples",
     KD_SHOP "opengl-examples"},
    {"OpenGL 2D - angle", "OpenGL/3/", "opengl-2d-angle", 22, 0, nullptr, nullptr},
    {"OpenGL 2D - graphs", "OpenGL/5.5/", "opengl-2d-graphs", 22, 0, nullptr, nullptr},
    {"OpenGL 3D - objects", "OpenGL/6/", "opengl-3d-objects", 22, 0, nullptr, nullptr},
    {"Components - button", "Components/1/", "components-button", 23, 35, kBuyOne, KD_SHOP "components-button"},
    {"Components - progress bar", "Components/2/", "components-progress-bar", 23, 36, kBuyOne,
     KD_SHOP "components-progress-bar"},
    {"Threads example", "29/", "threads-example", 30, 19, kBuyOne, KD_SHOP "threads-example"},
    {"Delphi DLL example", "31/", "dll-example", 31, 39, kBuyOne, KD_SHOP "dll-example"},
    {"Online currency converter", "33/", "currency-converter", 36, 40, kBuyOne, KD_SHOP "currency-converter"},
    {"FastReport print preview", "35/", "fastreport-print-preview", 37, 41, kBuyOne,
     KD_SHOP "fastreport-print-preview"},

    {"FastReport parameters", "36/", "fastreport-parameters", 37, 38, kBuyOne, KD_SHOP "fastreport-parameters"},
    {"Arrays, records", "32/", "arrays-records", 28, 0, nullptr, nullptr},
    {"Objects - Encapsulation", "22/", "objects-encapsulation", 28, 0, nullptr, nullptr},
    {"Objects - Inheritance", "23/", "objects-inheritance", 28, 37, "Buy these 6 examples", KD_SHOP "objects-examples"},
    {"Objects - Polymorphism", "24/", "objects-polymorphism", 28, 0, nullptr, nullptr},
    {"Objects - Polymorphism 2", "25/", "objects-polymorphism-2", 28, 0, nullptr, nullptr},
    {"Objects - Properties", "26/", "objects-properties", 28, 0, nullptr, nullptr},
    {"Indy TCP example - threads", "27/", "indy-tcp-threads", 29, 34, kBuyOne, KD_SHOP "indy-tcp-threads"},
    {"Indy TCP example - timer", "28/", "indy-tcp-timer", 29, 29, kBuyOne, KD_SHOP "indy-tcp-timer"},
    {"Indy sending files", "30/", "indy-sending-files", 29, 24, kBuyOne, KD_SHOP "indy-sending-files"},
    {"Indy UDP example", "34/", "indy-udp-example", 29, 21, kBuyOne, KD_SHOP "indy-udp-example"},
    {"Listview example", "37/", "listview-example", 38, 20, kBuyOne, KD_SHOP "listview-example"},
    {"Generic TList example", "38/", "generic-tlist-example", 39, 18, kBuyOne, KD_SHOP "generic-tlist-example"},
}};

#undef KD_SHOP
