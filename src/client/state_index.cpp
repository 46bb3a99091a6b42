/*
 * Answers two questions about the loaded document from hash tables filled on first use: which
 * elements carry a given key text, and which project precedes an element. matches runs build once
 * for a kind, project_of runs build_owners once, and a flag set at the end of each sends later
 * calls straight to the table. These const lookups write mutable members, so calls from several
 * threads need a lock outside.
 */
#include "client/state_index.h"

#include <cstring>

namespace {

struct KindKey {
    const char* element;
    const char* key;
};

// Indexed by the value of Kind, so the rows must keep the enum's order; the static_assert in build
// checks their number only.
const KindKey kKeys[] = {
    {"project", "master_url"}, {"app", "name"}, {"app_version", "app_name"}, {"workunit", "name"}, {"result", "name"},
};

}  // namespace

void StateIndex::build(Kind kind) const {
    static_assert(sizeof kKeys / sizeof kKeys[0] == static_cast<size_t>(Kind::count), "one key per kind");
    const KindKey& spec = kKeys[static_cast<int>(kind)];
    Table& table = tables_[static_cast<int>(kind)];
    // pugixml accepts several top-level elements; /client_state/x reaches
    // into each one named client_state, in document order.
    for (pugi::xml_node root = document_.first_child(); root; root = root.next_sibling()) {
        if (root.type() != pugi::node_element || std::strcmp(root.name(), "client_state") != 0) continue;
        for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element || std::strcmp(element.name(), spec.element) != 0) continue;
            for (pugi::xml_node key = element.child(spec.key); key; key = key.next_sibling(spec.key)) {
                std::vector<pugi::xml_node>& list = table[string_value(key)];
                // An element with two equal keys is listed once. Looking at the last entry is
                // enough, because all keys of one element are handled before the next element.
                if (list.empty() || list.back() != element) list.push_back(element);
            }
        }
    }
    built_[static_cast<int>(kind)] = true;
}

const std::vector<pugi::xml_node>& StateIndex::matches(Kind kind, const std::string& value) const {
    static const std::vector<pugi::xml_node> none;
    if (!built_[static_cast<int>(kind)]) build(kind);
    const Table& table = tables_[static_cast<int>(kind)];
    // find, unlike operator[], adds no entry for a value that is absent.
    auto found = table.find(value);
    return found == table.end() ? none : found->second;
}

void StateIndex::build_owners() const {
    for (pugi::xml_node root = document_.first_child(); root; root = root.next_sibling()) {
        if (root.type() != pugi::node_element || std::strcmp(root.name(), "client_state") != 0) continue;
        pugi::xml_node project;  // each root starts without one, as preceding-sibling does
        for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element) continue;
            if (std::strcmp(element.name(), "project") == 0) {
                project = element;
            } else if (project) {
                // Keyed by the address of the node's own structure. Projects themselves are not
                // entered, nor are elements nested deeper, so project_of gives an empty node for
                // both.
                owners_.emplace(element.internal_object(), project);
            }
        }
    }
    owners_built_ = true;
}

pugi::xml_node StateIndex::project_of(pugi::xml_node element) const {
    if (!owners_built_) build_owners();
    auto found = owners_.find(element.internal_object());
    return found == owners_.end() ? pugi::xml_node() : found->second;
}

std::string StateIndex::string_value(pugi::xml_node node) {
    std::string text = node.value();  // set on elements only with parse_embed_pcdata
    // Depth-first walk without recursion: down to the first child, else up until a next sibling
    // exists, ending when the climb reaches node. <name>a<b>c</b>d</name> gives "acd".
    for (pugi::xml_node current = node.first_child(); current && current != node;) {
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) text += current.value();
        if (current.first_child()) {
            current = current.first_child();
        } else {
            while (current != node && !current.next_sibling()) current = current.parent();
            if (current != node) current = current.next_sibling();
        }
    }
    return text;
}
