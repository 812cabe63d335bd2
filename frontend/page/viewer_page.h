#ifndef MORVANE_FRONTEND_VIEWER_PAGE_H
#define MORVANE_FRONTEND_VIEWER_PAGE_H

#include <cstddef>

// The viewer page, made from viewer/ when the project is built: the HTML
// before the scene's base64 text (styles and controls) and after it (the
// bundled viewer script). Defined in a generated source file.
extern const unsigned char kViewerPageHead[];
extern const size_t kViewerPageHeadSize;
extern const unsigned char kViewerPageTail[];
extern const size_t kViewerPageTailSize;

#endif
