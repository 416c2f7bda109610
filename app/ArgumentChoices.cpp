/*
 * Accepts a value only on an exact, case-sensitive match with an allowed entry, and otherwise
 * throws with the choices listed; an empty list rejects everything.
 */
#include "app/ArgumentChoices.h"

#include <algorithm>
#include <stdexcept>

namespace Pipeline::cli {

void requireChoice(const std::string& option, const std::string& value, const std::vector<std::string>& allowed)
{
    if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) {
        return;
    }
    std::string list;
    for (const auto& choice : allowed) {
        list += (list.empty() ? "" : ", ") + choice;
    }
    throw std::runtime_error("Invalid argument '" + value + "' for " + option + " - allowed values: " + list);
}

} // namespace Pipeline::cli
