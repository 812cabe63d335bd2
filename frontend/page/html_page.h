#ifndef MORVANE_FRONTEND_HTML_PAGE_H
#define MORVANE_FRONTEND_HTML_PAGE_H

#include <cstdio>
#include <string>

// Writes the self-contained viewer page: the viewer and, as base64 of its
// gzip stream in the page, the binary glTF scene read from glb from its
// start, so the page shows exactly what that .glb holds, in a fraction of
// its bytes (the page inflates it with the browser's own gzip). Throws a Failure naming
// target, the page's file, when either file fails.
void WriteViewerPage(FILE* glb, FILE* page, const std::string& target);

#endif
