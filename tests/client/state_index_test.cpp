// The index must select exactly what the XPath queries with bound
// variables select: first match in document order, string values made of
// all the text below the key child, any key child matching.
#include "client/state_index.h"

#include <gtest/gtest.h>

#include "client/client_state.h"
#include "state/table_keys.h"
#include "support/temp_dir.h"

namespace {

// Order matters throughout this text. The three app_version elements after the Apps project differ
// in how 712 is written or repeated, and the second root starts with an app that has no project
// before it in that root. Moving or adding an element can change which one is first and so the
// expected values below.
const char kTrickyState[] = R"(<?xml version="1.0"?>
<client_state>
  <project><master_url>http://a<![CDATA[b]]>c/</master_url><project_name>Joined</project_name><hostid>1</hostid></project>
  <project><master_url>other</master_url><master_url>http://second/</master_url><project_name>Second key</project_name></project>
  <project><master_url><b>http://nes</b>ted/</master_url><project_name>Nested</project_name></project>
  <project><master_url> http://spaced/ </master_url><project_name>Spaced</project_name></project>
  <project><master_url>http://dup/</master_url><project_name>First dup</project_name><hostid>7</hostid></project>
  <project><master_url>http://dup/</master_url><project_name>Second dup</project_name><non_cpu_intensive/></project>
  <project><master_url>http://o'brien.example/&amp;x=&quot;1&quot;</master_url><project_name>Quoted</project_name></project>
  <project><project_name>No url</project_name></project>
  <deeper><project><master_url>http://deep/</master_url><project_name>Deep</project_name></project></deeper>
  <project><master_url>http://apps/</master_url><project_name>Apps</project_name></project>
  <app><name>app</name><user_friendly_name>App <i>one</i></user_friendly_name></app>
  <app><name>app</name><user_friendly_name>App two</user_friendly_name></app>
  <app_version><app_name>app</app_name><version_num>0712</version_num><platform>leading zero</platform></app_version>
  <app_version><app_name>app</app_name><version_num>1</version_num><version_num>712</version_num><platform>second num</platform></app_version>
  <app_version><app_name>app</app_name><version_num>712</version_num><platform>later</platform></app_version>
  <project><master_url>http://later/</master_url><project_name>Later</project_name></project>
  <app><name>app</name><user_friendly_name>Later app</user_friendly_name></app>
  <app_version><app_name>app</app_name><version_num>712</version_num><platform>later project</platform></app_version>
  <workunit><name>wu']|//*['</name><app_name>injected</app_name></workunit>
  <workunit><name></name><app_name>empty name</app_name></workunit>
  <result><name>r_0</name><state>5</state></result>
</client_state>
<client_state>
  <app><name>orphan</name><user_friendly_name>Before any project</user_friendly_name></app>
  <project><master_url>http://root2/</master_url><project_name>Second root</project_name></project>
  <workunit><name>wu_x</name><app_name>from root 2</app_name></workunit>
</client_state>
)";

// Loads the text above once per test through the normal loading function, so the index under test
// is the one the client state builds for itself.
class StateIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.settings.data_dir = dir.path();
        write_file(dir / "client_state.xml", kTrickyState);
        ASSERT_TRUE(load_client_state_file(session));
        // Without an index both_routes() would compare the XPath route with itself and prove
        // nothing, so the test stops here.
        ASSERT_TRUE(session.state.index);
    }

    // Runs `lookup` through the index and through the XPath fallback.
    template <typename Lookup>
    std::pair<std::string, std::string> both_routes(Lookup lookup) {
        // The session keeps its fields between the two runs, so a lookup passed in must set its
        // result each time; otherwise the second run would return the value of the first.
        std::string indexed = lookup();
        // Moving from a unique_ptr leaves it null, and a null index is what sends the lookups to
        // XPath.
        std::unique_ptr<StateIndex> index = std::move(session.state.index);
        std::string evaluated = lookup();
        // Put back so that the next call, and lookups made outside this function, use the index
        // again.
        session.state.index = std::move(index);
        return {indexed, evaluated};
    }

    TempDir dir;
    TaskContext ctx;
    // Built from ctx, so it has to be declared after it.
    ClientSession session{ctx};
};

TEST_F(StateIndexTest, ProjectsMatchTheXPathSelection) {
    struct Case {
        const char* url;
        const char* name;
        bool non_cpu_intensive;
    };
    const Case cases[] = {
        {"http://abc/", "Joined", false},
        {"http://second/", "Second key", false},
        {"other", "Second key", false},
        {"http://nested/", "Nested", false},
        {" http://spaced/ ", "Spaced", false},
        {"http://spaced/", "", false},
        {"http://dup/", "First dup", true},  // a later project with the URL is non-CPU-intensive
        {"http://o'brien.example/&x=\"1\"", "Quoted", false},
        {"http://deep/", "", false},
        {"http://root2/", "Second root", false},
        {"", "", false},
        {"']|//*['", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The name lookup takes the URL from the session, while the flag lookup below receives it
        // as an argument.
        session.current.project_url = c.url;
        auto names = both_routes([&] {
            lookup_project_name(session);
            return session.current.project_name;
        });
        EXPECT_EQ(names.first, c.name);
        EXPECT_EQ(names.second, c.name);
        auto flags = both_routes([&] {
            lookup_non_cpu_intensive(session, c.url);
            return std::string(session.current.non_cpu_intensive ? "yes" : "no");
        });
        EXPECT_EQ(flags.first, c.non_cpu_intensive ? "yes" : "no");
        // Comparing with the first route is enough, since that one has just been checked against
        // the table.
        EXPECT_EQ(flags.second, flags.first);
    }
}

TEST_F(StateIndexTest, AppsVersionsAndWorkunitsMatchTheXPathSelection) {
    // An application belongs to the nearest project before it, within its
    // own <client_state>.
    struct App {
        const char* url;
        const char* name;
        const char* friendly;
    };
    const App apps[] = {
        {"http://apps/", "app", "App "},  // child_value reads the first text node only
        {"http://later/", "app", "Later app"},
        {"http://deep/", "app", ""},
        {"http://dup/", "app", ""},
        {"http://later/", "orphan", ""},
        {"http://root2/", "orphan", ""},
        {"", "orphan", ""},
    };
    for (const App& a : apps) {
        SCOPED_TRACE(std::string(a.url) + " " + a.name);
        session.current.project_url = a.url;
        session.current.app_name = a.name;
        auto friendly = both_routes([&] {
            lookup_user_friendly_name(session);
            return session.current.user_friendly_name;
        });
        EXPECT_EQ(friendly.first, a.friendly);
        EXPECT_EQ(friendly.second, a.friendly);
    }

    // The loop above left another name here, and the version lookup selects on the application as
    // well as on the number.
    session.current.app_name = "app";
    const char* const urls[] = {"http://apps/", "http://later/"};
    // Version numbers are compared as text: 0712 and 712 are different keys, and 7 must not match
    // as a prefix.
    const char* const numbers[] = {"712", "0712", "1", "7"};
    const char* const platforms_of[][4] = {{"second num", "leading zero", "second num", ""}, {"later project", "", "", ""}};
    for (size_t u = 0; u < 2; ++u) {
        session.current.project_url = urls[u];
        ctx.tables.Dl_app[app_key(urls[u], "app")] = "measured";  // keeps the size out of this test
        for (size_t v = 0; v < 4; ++v) {
            SCOPED_TRACE(std::string(urls[u]) + " " + numbers[v]);
            session.current.version_num_text = numbers[v];
            auto platforms = both_routes([&] {
                lookup_app_version(session);
                return session.current.platform;
            });
            EXPECT_EQ(platforms.first, platforms_of[u][v]);
            EXPECT_EQ(platforms.second, platforms_of[u][v]);
        }
    }

    // The first name would change the meaning of a query if it were pasted into the text, so it
    // must be treated as plain data. An empty name does match here, because that workunit has a
    // name element that is empty. Workunits are found in both roots without regard to projects,
    // and r_0 names a result, not a workunit.
    const std::pair<const char*, const char*> workunits[] = {
        {"wu']|//*['", "injected"}, {"", "empty name"}, {"wu_x", "from root 2"}, {"r_0", ""}};
    for (const auto& w : workunits) {
        SCOPED_TRACE(w.first);
        session.current.wu_name = w.first;
        auto apps = both_routes([&] {
            lookup_app_name(session);
            return session.current.app_name;
        });
        EXPECT_EQ(apps.first, w.second);
        EXPECT_EQ(apps.second, w.second);
    }

    // The state is copied into a string because both_routes() compares strings, not nodes.
    auto result = both_routes([&] { return std::string(find_result_node(session, "r_0").child_value("state")); });
    EXPECT_EQ(result.first, "5");
    EXPECT_EQ(result.second, "5");
    // An unknown name gives a null node, which converts to false. The index is in place again
    // here.
    EXPECT_FALSE(find_workunit_node(session, "nothing"));
}

TEST(StateIndexStringValue, JoinsAllTextBelowTheNode) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<k>a<![CDATA[<b>]]><x>c<y>d</y></x><!-- no -->e<?pi no?></k>"));
    // The pieces are a, the CDATA text <b>, c, d and e in document order. The markup inside CDATA
    // counts as text, and the comment and the processing instruction add nothing.
    EXPECT_EQ(StateIndex::string_value(doc.child("k")), "a<b>cde");
    // XPath's own string() is the definition the index has to reproduce, so the result is held
    // against it too.
    EXPECT_EQ(StateIndex::string_value(doc.child("k")), pugi::xpath_query("string(/k)").evaluate_string(doc));
}

}  // namespace
