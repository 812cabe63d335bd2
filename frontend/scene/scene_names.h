#ifndef MORVANE_FRONTEND_SCENE_NAMES_H
#define MORVANE_FRONTEND_SCENE_NAMES_H

#include <morvane/gdsobjects.h>

#include <string>
#include <string_view>
#include <vector>

class SceneObject;

// A name or string of the stream as the scene writes it, valid UTF-8: the
// bytes of every well-formed UTF-8 sequence are kept as they are, and each
// other byte becomes the four characters \xNN (its value in lower-case
// hexadecimal), so that the text still shows which bytes the stream held.
std::string Utf8Text(std::string_view bytes);

// Whether bytes are well-formed UTF-8 throughout: Utf8Text keeps them.
bool IsUtf8(std::string_view bytes);

// Gives every structure of the table its scene name, in the order added:
// its stream name as Utf8Text, followed by " (2)", " (3)", ... when an
// earlier structure already has that scene name (the stream repeats the
// name, or writes it once in bytes and once in \xNN escapes), so that no
// two structures of a scene share a node or mesh name. Returns the
// structures that were given such a number.
std::vector<SceneObject*> NameStructures(GDSObjects* table);

// The structure whose stream name is name; failing that, the one whose
// scene name is (a name with bytes that are not UTF-8, typed as the scene
// shows it); null when neither is.
SceneObject* FindStructure(GDSObjects* table, const std::string& name);

#endif
