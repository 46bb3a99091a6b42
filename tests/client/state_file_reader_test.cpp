// Reading client_state.xml element by element must give every lookup the
// same answer as the whole document parsed at once, keep nothing the
// lookups do not read, and leave every other shape of file to the whole
// parse, which then decides alone what parses.
#include "client/state_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// What the lookups read of each kind of element, by the child they select on.
struct Kind {
    const char* element;
    // In each row of kKinds this child is also the first entry of the read list, because a
    // selection depends on the key as much as on the values printed.
    const char* key;
    std::vector<const char*> read;
};

// Both answers() and unread_children() work from this table. A child listed here is compared
// between the two readings, and any other child of these elements must be absent from a document
// read in pieces. A child that lookups newly need has to be added here, or keeping it would count
// as unread.
const Kind kKinds[] = {
    {"project", "master_url", {"master_url", "project_name", "hostid", "non_cpu_intensive"}},
    {"app", "name", {"name", "user_friendly_name"}},
    {"app_version", "app_name", {"app_name", "version_num", "platform", "file_ref", "flops"}},
    {"workunit",
     "name",
     {"name", "app_name", "file_ref", "rsc_fpops_est", "rsc_fpops_bound", "rsc_memory_bound", "rsc_disk_bound"}},
    {"result", "name", {"name", "state", "exit_status", "final_cpu_time", "final_elapsed_time", "plan_class"}},
};

bool is_read(const Kind& kind, const char* child) {
    for (const char* name : kind.read)
        if (std::strcmp(name, child) == 0) return true;
    return false;
}

// Every element the queries select for every key value the whole document
// holds, as the children the lookups read, printed.
std::string answers(const pugi::xml_document& document, const pugi::xml_document& keys_from) {
    // Key values come from one document and the selection from the other. A key whose element is
    // absent from the searched document still prints its line, with nothing after the colon, so a
    // lost element shows up as a difference instead of vanishing from both sides. Duplicate keys
    // print the same first match again.
    std::ostringstream out;
    for (const Kind& kind : kKinds) {
        const std::string query = std::string("/client_state/") + kind.element + "[" + kind.key + " = $value]";
        for (pugi::xpath_node key : keys_from.select_nodes((std::string("/client_state/") + kind.element + "/" +
                                                            kind.key)
                                                               .c_str())) {
            pugi::xpath_variable_set variables;
            variables.set("value", pugi::xpath_query(".").evaluate_string(key.node()).c_str());
            // The variable has to be in the set before the query is compiled, because pugixml
            // resolves $value and its type at that point. No match gives a null node, whose child
            // loop below runs zero times.
            pugi::xml_node selected = document.select_node(pugi::xpath_query(query.c_str(), &variables)).node();
            out << kind.element << " [" << variables.get("value")->get_string() << "]:";
            for (pugi::xml_node child = selected.first_child(); child; child = child.next_sibling()) {
                // Children outside the read list are skipped because the whole parse may hold them
                // while the pieces document must not. Raw format adds no indentation, so only
                // content is compared.
                if (child.type() == pugi::node_element && is_read(kind, child.name())) child.print(out, "", pugi::format_raw);
            }
            out << "\n";
        }
    }
    return out.str();
}

// Names of the children the pieces document holds that no lookup reads.
std::string unread_children(const pugi::xml_document& document) {
    // An empty result means that nothing superfluous was kept. A node without a name, such as
    // loose text, matches no kind and adds a lone space, so it makes the result non-empty too.
    std::string unread;
    for (pugi::xml_node element : document.child("client_state").children()) {
        const Kind* kind = nullptr;
        // The loop variable must be a reference: kind keeps its address after the loop, and the
        // address of a copy would dangle.
        for (const Kind& k : kKinds)
            if (std::strcmp(k.element, element.name()) == 0) kind = &k;
        if (kind == nullptr) {
            unread += std::string(element.name()) + " ";
            continue;
        }
        for (pugi::xml_node child : element.children())
            if (!is_read(*kind, child.name())) unread += std::string(element.name()) + "/" + child.name() + " ";
    }
    return unread;
}

// The whole parse is the reference here. Each test hands over a text and states only how the file
// should have been read, while read_both_ways() checks that the contents agree.
class StateFileReader : public ::testing::Test {
protected:
    // Reads `text` both ways; the two must agree. Returns how it was read.
    StateFileRead read_both_ways(const std::string& text) {
        // The same file name is used for each text, so one temporary directory serves a whole
        // table of cases.
        write_file(dir / "client_state.xml", text);
        pugi::xml_document read, whole;
        const StateFileRead how = read_state_file(dir / "client_state.xml", read);
        const bool whole_parsed = read_state_file_whole(dir / "client_state.xml", whole);
        // Both readings must agree on failure as well: neither may accept a text that the other
        // rejects.
        EXPECT_EQ(how != StateFileRead::failed, whole_parsed);
        if (!whole_parsed) whole.reset();  // what a failed parse leaves is not used
        // Keys are taken from the whole document on both sides. Taking them from the document
        // under test would hide an element it had dropped. After a failed parse there are no keys,
        // and both strings are empty.
        EXPECT_EQ(answers(read, whole), answers(whole, whole));
        // Only a read in pieces promises to leave things out; a whole parse may hold each child of
        // the file.
        if (how == StateFileRead::pieces) {
            EXPECT_EQ(unread_children(read), "");
        }
        // A failed read must leave the caller's document empty, with no half-built tree that a
        // lookup could search.
        if (how == StateFileRead::failed) {
            EXPECT_FALSE(read.first_child());
        }
        return how;
    }

    TempDir dir;
};

// The shape the client writes, with what it may hold besides.
const char kClientState[] =
    "<client_state>\r\n"
    "<host_info>\n  <p_model>Xeon &amp; co</p_model>\n  <coprocs>\n  </coprocs>\n</host_info>\n"
    "<!-- a comment between elements, with <result> in it -->\n"
    "<project>\n    <master_url>http://a.example/?x=1&amp;y=&quot;2&quot;</master_url>\n"
    "    <project_name>Alpha</project_name>\n    <hostid>12</hostid>\n    <rpc_seqno>7</rpc_seqno>\n"
    "    <gui_urls>\n      <gui_url><name>Help</name><url>http://a.example/help</url></gui_url>\n    </gui_urls>\n"
    "    <non_cpu_intensive/>\n</project>\n"
    "<project><master_url>http://a<![CDATA[b]]>c/</master_url><project_name>CDATA key</project_name></project>\n"
    "<project><master_url><b>http://nes</b>ted/</master_url><project_name>Nested</project_name></project>\n"
    "<app>\n    <name>app1</name>\n    <user_friendly_name>App &lt;one&gt;</user_friendly_name>\n"
    "    <non_cpu_intensive>0</non_cpu_intensive>\n</app>\n"
    "<app><name>app1</name><user_friendly_name>second with the name</user_friendly_name></app>\n"
    "<file>\n    <name>in_1</name>\n    <nbytes>100.000000</nbytes>\n    <status>1</status>\n</file>\n"
    "<app_version note=\"a > in quotes\" other='/>'>\n    <app_name>app1</app_name>\n    <version_num>712</version_num>\n"
    "    <platform>x86_64-pc-linux-gnu</platform>\n    <avg_ncpus>1.000000</avg_ncpus>\n"
    "    <flops>3456789012.125000</flops>\n"
    "    <file_ref>\n        <file_name>app1_7.12</file_name>\n        <main_program/>\n    </file_ref>\n"
    "    <file_ref><file_name>lib.so</file_name><open_name>lib</open_name></file_ref>\n</app_version>\n"
    "<workunit>\n    <name>wu_1</name>\n    <app_name>app1</app_name>\n    <version_num>712</version_num>\n"
    "    <rsc_fpops_est>1e12</rsc_fpops_est>\n    <rsc_fpops_bound>1e13</rsc_fpops_bound>\n"
    "    <rsc_memory_bound>268435456.000000</rsc_memory_bound>\n    <?pi inside an element?>\n"
    "    <rsc_disk_bound>1000000000.000000</rsc_disk_bound>\n"
    "    <file_ref>\n        <file_name>in_1</file_name>\n        <open_name>in</open_name>\n    </file_ref>\n"
    "</workunit>\n"
    "<workunit><name>wu_empty</name></workunit>\n<workunit/>\n"
    "<result>\n    <name>wu_1_0</name>\n    <final_cpu_time>123.5</final_cpu_time>\n"
    "    <final_elapsed_time>130.25</final_elapsed_time>\n    <exit_status>0</exit_status>\n"
    "    <state>5</state>\n    <platform>x86_64-pc-linux-gnu</platform>\n    <plan_class>nci</plan_class>\n"
    "    <wu_name>wu_1</wu_name>\n    <file_ref><file_name>out_1</file_name></file_ref>\n</result>\n"
    "<result><name>wu_1_0</name><state>2</state></result>\n"
    "<active_task_set>\n<active_task>\n    <result_name>wu_1_0</result_name>\n</active_task>\n</active_task_set>\n"
    "</client_state>\n";

TEST_F(StateFileReader, ElementByElementGivesTheWholeDocumentsAnswers) {
    EXPECT_EQ(read_both_ways(kClientState), StateFileRead::pieces);
    // Elements larger than a block of reading, and a file of many blocks.
    std::string big = "<client_state>\n<file><name>big</name><url>" + std::string(3 << 20, 'u') + "</url></file>\n";
    // The states run through 0 to 5 over and over, and the names r_0 to r_1999 are distinct, so a
    // result that is lost or swapped changes the printed answers.
    for (int i = 0; i < 2000; ++i) {
        big += "<result><name>r_" + std::to_string(i) + "</name><state>" + std::to_string(i % 6) +
               "</state><exit_status>0</exit_status></result>\n";
    }
    // The last element is one the lookups read, and its name alone is 2 MiB, so it must survive
    // intact and not just be skipped like the 3 MiB file element above. The text stops at the
    // closing tag, without a newline.
    big += "<project><master_url>http://last/</master_url><project_name>" + std::string(2 << 20, 'p') +
           "</project_name></project>\n</client_state>";
    EXPECT_EQ(read_both_ways(big), StateFileRead::pieces);
}

TEST_F(StateFileReader, OtherShapesAreParsedWhole) {
    // Cuts the opening tag and its line end, 16 characters, so that each case can put its own
    // start in front. The body still ends with the closing root tag, which is why the case with
    // two roots can simply append another one.
    const std::string body = std::string(kClientState).substr(std::strlen("<client_state>\r\n"));
    const std::string open = "<client_state>\n";
    const struct {
        const char* why;
        // This has to be a std::string: the case with a NUL byte is built with an explicit length,
        // and a C string would end at that byte.
        std::string text;
    } cases[] = {
        {"declaration first", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + open + body},
        {"byte order mark", "\xEF\xBB\xBF" + open + body},
        {"two roots", open + body + open + "<project><master_url>x</master_url></project></client_state>"},
        {"text between elements", open + "loose text\n" + body},
        {"root with an attribute", "<client_state version=\"1\">\n" + body},
        {"document type inside an element", open + "<app><!DOCTYPE x><name>a</name></app>\n" + body},
        {"NUL byte", open + std::string("<app><name>a\0b</name></app>\n", 29) + body},
        {"CDATA between elements", open + "<![CDATA[x]]>\n" + body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the read in pieces is ruled out. Whether such a text then parses or fails is left
        // to the whole parse, and read_both_ways() checks that the outcomes match.
        EXPECT_NE(read_both_ways(c.text), StateFileRead::pieces);
    }
}

// An error has to count wherever it stands, even in content that would be thrown away: the
// mismatched tag sits in a file element, which no lookup reads.
TEST_F(StateFileReader, WhatDoesNotParseFailsAsTheWholeParseDoes) {
    const std::string open = "<client_state>\n";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short", std::string(kClientState).substr(0, 900)},
        {"mismatched tag in an unread element", open + "<file><name>x</nam></file>\n</client_state>\n"},
        {"unclosed comment", open + "<!-- never closed\n</client_state>\n"},
        {"stray end tag", open + "</result>\n</client_state>\n"},
        {"bad character after <", open + "<result><name>a < b</name></result>\n</client_state>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(read_both_ways(c.text), StateFileRead::failed);
    }
    // The missing file is tried directly, since read_both_ways() would create it first.
    pugi::xml_document document;
    EXPECT_EQ(read_state_file(dir / "missing.xml", document), StateFileRead::failed);
}

}  // namespace
