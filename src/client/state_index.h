// Index over a loaded client_state.xml: the elements of each kind under
// <client_state> by the string value of their key child, in document order,
// so a walk over N new results costs about N lookups, not N scans. Each
// kind is indexed at its first lookup after a load: a steady cycle asks only
// for projects. Valid while the document it was made for is unchanged.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "pugixml.hpp"

class StateIndex {
public:
    // Kinds of element and the child each is looked up by.
    enum class Kind {
        project,      // master_url
        app,          // name
        app_version,  // app_name
        workunit,     // name
        result,       // name
        count,
    };

    explicit StateIndex(const pugi::xml_document& document) : document_(document) {}

    // The elements of `kind` with a key child whose string value equals
    // `value`, first in document order first: what the XPath predicate
    // [key = $value] keeps, since it holds when any key child matches.
    const std::vector<pugi::xml_node>& matches(Kind kind, const std::string& value) const;

    // The project an element under <client_state> belongs to: the nearest
    // <project> before it, since the client writes each project followed by
    // its applications, versions, work units and results. Empty for one
    // before any project.
    pugi::xml_node project_of(pugi::xml_node element) const;

    // The XPath string value of a node: all text and CDATA below it, joined.
    static std::string string_value(pugi::xml_node node);

private:
    using Table = std::unordered_map<std::string, std::vector<pugi::xml_node>>;
    void build(Kind kind) const;
    void build_owners() const;

    const pugi::xml_document& document_;
    mutable Table tables_[static_cast<int>(Kind::count)];
    mutable bool built_[static_cast<int>(Kind::count)] = {};
    mutable std::unordered_map<const void*, pugi::xml_node> owners_;  // made at the first project_of
    mutable bool owners_built_ = false;
};
