/*
 * Swaps an out-of-range MTU for the default instead of clamping it: 9001 gives 1500.
 */
#include "config/XrayConfigConstants.h"

int XrayConfigConstants::NormalizeTunMtu(int mtu)
{
    return mtu >= MinTunMtu && mtu <= MaxTunMtu ? mtu : DefaultTunMtu;
}
