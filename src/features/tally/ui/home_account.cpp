/*
 * Picks what the home screen gets for an account: a bare "allowed" when tallyAllowedFor accepts
 * the user, otherwise a title and one help line for the card.
 */
#include "features/tally/ui/home_account.h"

#include "data/models/app_user.h"
#include "features/tally/sync/veltrix_cubit.h"

namespace veltrix {

HomeAccess homeAccess(const AppUser &user)
{
    if (tallyAllowedFor(&user))
        return {true, {}, {}};
    HomeAccess access{false, QStringLiteral("This account cannot connect Tally"), {}};
    // Each refused user who is not the master lands in the else branch and reads the salesman's
    // text.
    if (user.master) {
        // The master admin has no firm and so no books to receive Tally's.
        access.help = QStringLiteral("The master admin account has no books of its own. Sign in as the owner, "
                                     "an admin or an accountant of the firm whose Tally you want to connect.");
    } else {
        access.help = QStringLiteral("Salesmen do not see the books. Sign in as the owner, an admin or an "
                                     "accountant of ")
                      + QString::fromStdString(user.firmName) + u'.';
    }
    return access;
}

} // namespace veltrix
