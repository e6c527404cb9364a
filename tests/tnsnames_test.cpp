/*
 * Checks find_tns_alias() against small texts in the form of tnsnames.ora, each searched for host
 * "db" and instance "PROD". The expected alias is that of the first matching entry, or nullopt if
 * no entry has both.
 */
#include "fault_progs/oracle/oracle8/tnsnames.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Tnsnames, FindsTheFirstEntryWithBothHostAndInstance) {
    // Follows a name to make a complete matching entry; the newline lets another entry be
    // appended.
    const std::string match = " = (D = (A = (HOST = db)) (C = (SID = PROD)))\n";
    const std::string long_name(5000, 'L');
    // Case matters in the values but not in the keywords: "(host=db)" is found, "(HOST = DB)" is
    // not.
    const struct {
        std::string file;
        std::optional<std::string> alias;
    } cases[] = {
        {"", std::nullopt},
        {"Sal es\t" + match + "SECOND" + match, "Sales"},
        {long_name + match, long_name},
        {"A =\n (D = # (SID = PROD)\n (Service_Name = PR OD)\n (host=db))", "A"},
        {"A = (D = (HOST = DB)(SID = PROD))\nB = (D = (HOST = db)(SID = prod))", std::nullopt},
        {"A = (D = (HOST = db2)(SID = PROD))\nB = (D = (HOST = db)(SID = PROD2))", std::nullopt},
        {"A = (D = (HOST = db))\nB = (D = (SID = PROD))\nC" + match, "C"},
        {"A = (HOST = db)(SID = PROD)", std::nullopt},
        {"A = (D = (HOST = db\r\n)(SID = PROD))", std::nullopt},
        {"A = (D = (HOST = db # hides )\n)(SID = PROD))", "A"},
        {"A = (D = (HOST = db)(SID = PROD # to the end))", std::nullopt},
        {"forgotten\nIFILE = elsewhere\nA" + match, "A"},
        {"A = (bare)\nLOWERED" + match, "lowered"},
        {"UNCLOSED = (D = (HOST = other)\nB" + match, "UNCLOSED"},
        {"A = (D = x))\nB = (D = (A = (HOST = db)(SID = PROD)))", "d"},
    };
    for (const auto& [text, alias] : cases) {
        std::istringstream file(text);
        EXPECT_EQ(find_tns_alias(file, "db", "PROD"), alias) << text;
    }
}
