#ifndef MORVANE_FRONTEND_HTML_PAGE_H
#define MORVANE_FRONTEND_HTML_PAGE_H

#include <cstdio>
#include <string>

// Writes the self-contained viewer page: the viewer and, as base64 in the
// page, the binary glTF scene read from glb from its start, byte for byte,
// so the page shows exactly what the .glb holds. Throws a Failure naming
// target, the page's file, when either file fails.
void WriteViewerPage(FILE* glb, FILE* page, const std::string& target);

#endif
