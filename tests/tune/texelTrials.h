// What the K search prints when there is no position to score: every error
// is not a number, nothing ever beats the start, so stage 0 runs from 0 to
// 1.9, the later stages add their trials around 1, and K stays 1.  Checked
// in-process and end to end on an empty tuning file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void expectTrialsOverNoPositions(const std::vector<std::string>& trials, const std::string& optimumLine) {
    ASSERT_EQ(trials.size(), 20u + 21u + 21u + 21u + 20u);
    EXPECT_TRUE(trials[19].starts_with("Trying the following K value 1.9 error: ")) << trials[19];
    for (const std::string& trial : trials) {
        const size_t at = trial.find(" error: ");
        ASSERT_TRUE(trial.starts_with("Trying the following K value ") && at != std::string::npos) << trial;
        const std::string error = trial.substr(at + 8);
        EXPECT_TRUE(error == "nan" || error == "-nan") << trial;
    }
    EXPECT_EQ(optimumLine, " Optimal K calculated : 1");
}
