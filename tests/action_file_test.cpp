/*
 * Rule lines are written to a file, parsed by read_action_file and then checked from two sides:
 * find_action gets a made-up probe result and must pick the expected entry, and the journal must
 * hold the parser's complaints and nothing else. The fixture runs the parser inside the test
 * process, and its read helper empties the journal before the parse, so story() speaks of the
 * latest rules alone. The last test applies the same lookup to the example policy.
 */
#include "fault_progs/common/action_list.h"
#include "fault_progs/common/ha_log.h"
#include "tests/support/sandbox.h"

using namespace std::string_literals;

namespace {

class ActionFile : public Node {
protected:
    // The log has to be open before the parser runs, since its complaints reach the journal that
    // story() reads through it.
    void SetUp() override {
        Node::SetUp();
        log_startup("fmon", "ORA1", "lh1", false, false, LOG_NOTICE, "2000", "oracle");
    }

    // Gives the parser's own result: a rejected line does not make it false, but a full list does.
    // Clearing comes first, so the start-up line is not taken for a complaint.
    bool read(const lines& rules) {
        clear_story();
        write_actions(rules);
        return read_action_file(actions, "actions");
    }

    // A parse replaces the old entries, and the tests count on that. The pointer from find_action
    // points into this list, so it must not be kept across a parse.
    action_list actions;
};

TEST_F(ActionFile, EachColumnNarrowsTheMatch) {
    // The six conditions are state, error, process_died, log text, time-out and internal error. A
    // bare * or an empty column accepts anything, even a finding that is absent, while a pattern
    // needs a text: x* accepts the empty text, but .* refuses an absent one. An error pattern has
    // to cover the whole number, so 311 does not accept 3113, whereas a log pattern may match in
    // the middle.
    const struct {
        std::string conditions;
        db_info record;
        probe_findings found;
        bool matches;
    } cases[] = {
        {"*||||*|*", {DB_ON_LINE, 1, 1}, {"public_net", "text", true}, true},
        {"on|*|*|*|*|*", {DB_ON_LINE}, {}, true},
        {"di|*|*|*|*|*", {DB_CONNECTING}, {}, false},
        {"*|3113|*|*|*|*", {DB_ON_LINE, 3113}, {}, true},
        {"*|3113|*|*|*|*", {DB_ON_LINE, 13113}, {}, false},
        {"*|311|*|*|*|*", {DB_ON_LINE, 3113}, {}, false},
        {"*|*|quelm|*|*|*", {}, {"quelm_local", {}}, true},
        {"*|*|.*|*|*|*", {}, {}, false},
        {"*|*|*|ORA-006|*|*", {}, {{}, "a\nb ORA-00600\n"}, true},
        {"*|*|*|x*|*|*", {}, {{}, ""}, true},
        {"*|*|*|x*|*|*", {}, {}, false},
        {"*|*|*|*|1|0", {}, {{}, {}, true}, true},
        {"*|*|*|*|0|*", {}, {{}, {}, true}, false},
        {"*|*|*|*|0|1", {DB_ON_LINE, 0, 1}, {}, true},
        {"*|*|*|*|*|1", {}, {}, false},
    };
    // The second rule accepts everything, so a miss shows as entry 1 and not as a null pointer. On
    // a hit both rules would match, and entry 0 proves that the first one wins.
    for (const auto& [conditions, record, found, matches] : cases) {
        ASSERT_TRUE(read({conditions + "|*|none", "*|*|*|*|*|*|*|none"}));
        EXPECT_EQ(find_action(actions, record, found), &actions.at(matches ? 0 : 1)) << conditions;
        EXPECT_THAT(story(), IsEmpty());
    }
}

TEST_F(ActionFile, ActionsAreKnownByWordAndByLetter) {
    // The position of a word is also the expected enum value, so the list must keep the order of
    // action_type: both restart and r must give 1.
    const lines words = {"none", "restart", "takeover", "stop", "config", "fmstart"};
    for (std::size_t action = 0; action < words.size(); ++action) {
        const std::string rule = "*|*|*|*|*|*|*|";
        ASSERT_TRUE(read({rule + words[action], rule + words[action][0]}));
        EXPECT_THAT(actions, Each(testing::Field(&action_entry::action, action)));
        EXPECT_THAT(story(), IsEmpty());
    }
}

TEST_F(ActionFile, OnlyLinesOfEightOrNineFieldsBecomeEntries) {
    const std::string rule = "*|*|*|*|*|*|*|";
    // The # and the letters take 1023 characters, so a reader that cut lines there would find a
    // valid stop rule in the rest. The line that starts with a null byte is skipped silently, but
    // an empty line and an indented # count as one field and are reported.
    ASSERT_TRUE(read({"#" + std::string(1022, 'x') + rule + "stop", "\0"s + rule + "stop", "",
                      " # indented", "*|*|*|*|*|*|*", rule, rule + "r|", rule + "r| a b |ignored",
                      rule + "r|" + std::string(5000, 'm')}));
    const auto wrong = [](int line, int fields) {
        return "4090 Wrong number of fields in line " + std::to_string(line) +
               " of action file 'actions' (expected 8 or 9, got " + std::to_string(fields) + ")";
    };
    EXPECT_THAT(story(), ElementsAre(wrong(3, 1), wrong(4, 1), wrong(5, 7)));
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0].action, ACTION_NONE);
    EXPECT_EQ(actions[1].message, std::nullopt);
    EXPECT_EQ(actions[2].message, " a b ");
    EXPECT_EQ(actions[3].message, std::string(5000, 'm'));

    // Tabs separate fields as bars do.
    write_text("actions", "*\t*\t*\t*\t*\t*\t*\tstop");
    ASSERT_TRUE(read_action_file(actions, "actions"));
    EXPECT_THAT(actions, ElementsAre(testing::Field(&action_entry::action, ACTION_STOP)));
}

TEST_F(ActionFile, BadColumnsAreEachReportedAndFallBack) {
    // Case and spaces count, so "on " and "On" are no states and "Restart" is no action. The new
    // state is reported last, after the action, though its column comes before it.
    ASSERT_TRUE(read({"on |[1|(a|b{256}|2|yes|On|Restart"}));
    const std::string bad_pattern = "' in line 1 in action file (field ";
    EXPECT_THAT(
        story(),
        ElementsAre("4010 encode_db_state: Invalid state value in line 1 of action file: on ",
                    "4050 Invalid regular expression '[1" + bad_pattern + "DBMS error)",
                    "4060 Invalid regular expression '(a" + bad_pattern + "process_died)",
                    "4070 Invalid regular expression 'b{256}" + bad_pattern + "log_message)",
                    "4030 encode_flag: Invalid value for time out in line 1 in action file: 2",
                    "4030 encode_flag: Invalid value for internal error in line 1 in action "
                    "file: yes",
                    "4020 encode_action_type: invalid action type in line 1 of action file: "
                    "'Restart'",
                    "4010 encode_db_state: Invalid state value in line 1 of action file: On"));
    // The bad state and patterns fall back to accepting anything, so even DB_DISCONNECTING with
    // error 7 finds the entry.
    const action_entry* entry = find_action(actions, {DB_DISCONNECTING, 7}, {});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->action, ACTION_NONE);
    EXPECT_EQ(entry->new_db_state, DB_DONT_CARE);
    // Bad flags fall back to 0 and not to *, so a time-out or an internal error finds no entry.
    EXPECT_EQ(find_action(actions, {}, {{}, {}, true}), nullptr);
    EXPECT_EQ(find_action(actions, {DB_ON_LINE, 0, 1}, {}), nullptr);
}

TEST_F(ActionFile, HoldsFourHundredEntriesAndNoMore) {
    lines rules(400, "*|*|*|*|*|*|*|none");
    // Comments and rejected lines take no room: these 402 lines hold 400 entries and fit. One more
    // rule makes 401, and the parse fails.
    rules.insert(rules.end(), {"# a comment", "a rejected line"});
    EXPECT_TRUE(read(rules));
    rules.push_back(rules.front());
    EXPECT_FALSE(read(rules));
    EXPECT_EQ(story().back(), "4100 too many actions - list is full!");
}

TEST_F(ActionFile, TheExamplePolicyJudgesTheErrorsOfARealSite) {
    clear_story();
    ASSERT_TRUE(read_action_file(actions, SOURCE_DIR "/examples/oracle8.actions"));
    EXPECT_THAT(story(), IsEmpty());

    // The three actions belong to the same error in three situations: on-line, connecting, and
    // connecting with the finding quelm_remote. For 3113 they are none, restart and restart: a
    // session that breaks off restarts nothing, but a login that does so restarts the service.
    const struct {
        int error;
        action_type in_a_session, in_a_login, in_a_login_with_no_monitor_there;
    } cases[] = {
        {1033, ACTION_RESTART, ACTION_RESTART, ACTION_TAKEOVER},   // starting or shutting down
        {1034, ACTION_RESTART, ACTION_RESTART, ACTION_TAKEOVER},   // down
        {3113, ACTION_NONE, ACTION_RESTART, ACTION_RESTART},       // end of file
        {3114, ACTION_NONE, ACTION_RESTART, ACTION_RESTART},       // not connected
        {3135, ACTION_NONE, ACTION_RESTART, ACTION_RESTART},       // contact lost
        {12170, ACTION_NONE, ACTION_NONE, ACTION_TAKEOVER},        // connect timed out
        {12541, ACTION_RESTART, ACTION_RESTART, ACTION_TAKEOVER},  // no listener
        {12543, ACTION_NONE, ACTION_NONE, ACTION_TAKEOVER},        // host unreachable
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.error);
        // Each is logged and leads to a new login, so none is reported "ONLINE".
        const auto leads_to = [](action_type action) {
            return Pointee(AllOf(testing::Field(&action_entry::action, action),
                                 testing::Field(&action_entry::new_db_state, DB_CONNECTING),
                                 testing::Field(&action_entry::message, testing::IsTrue())));
        };
        EXPECT_THAT(find_action(actions, {DB_ON_LINE, row.error}, {}), leads_to(row.in_a_session));
        EXPECT_THAT(find_action(actions, {DB_CONNECTING, row.error}, {}), leads_to(row.in_a_login));
        EXPECT_THAT(find_action(actions, {DB_CONNECTING, row.error}, {"quelm_remote", {}}),
                    leads_to(row.in_a_login_with_no_monitor_there));
    }
}

}  // namespace
