#pragma once

#include <QString>

namespace veltrix {

struct AppUser;

// Whether the home screen shows the guide and the companies, or the card that
// explains why this account cannot connect Tally.
struct HomeAccess {
    bool allowed = false;
    QString title; // the card's title when not allowed
    QString help; // its one help line

    bool operator==(const HomeAccess &) const = default;
};

HomeAccess homeAccess(const AppUser &user);

} // namespace veltrix
