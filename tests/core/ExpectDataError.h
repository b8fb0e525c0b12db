/*
 * Runs a callable and fails the calling test unless it throws Core::cDataError with exactly the
 * given text.
 */
#pragma once

#include "core/cProperty.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Expects fn to throw Core::cDataError carrying text.
inline void ExpectDataError(const std::function<void()>& fn, const std::string& text) {
    try {
        fn();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    } catch (const Core::cDataError& error) {
        EXPECT_EQ(error.what(), text);
    }
}
