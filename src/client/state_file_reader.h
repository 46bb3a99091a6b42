// Reads client_state.xml for the lookups. On large hosts the file runs to
// tens of megabytes, while the lookups read a few children of five kinds of
// element. So the file is read in blocks, each element under <client_state>
// is parsed on its own, and only what the lookups read is kept, in document
// order. A file of any other shape is parsed whole: what parses, and what
// each lookup finds, is the same either way.
#pragma once

#include <string>

#include "pugixml.hpp"

enum class StateFileRead {
    failed,  // unreadable or not well formed: the document is empty
    pieces,  // read element by element, only what the lookups read kept
    whole,   // another shape, parsed as one document
};

// Fills `document` with what the lookups use.
StateFileRead read_state_file(const std::string& path, pugi::xml_document& document);

// The whole file as one document, every element kept.
bool read_state_file_whole(const std::string& path, pugi::xml_document& document);
