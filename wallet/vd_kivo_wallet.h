// The wallet engine's calls that the application makes.
#pragma once

#include "wallet/chain_api.h"
#include "wallet/connect.h"
#include "wallet/hd_wallet.h"
#include "wallet/paid_actions.h"
#include "wallet/status_hook.h"
#include "wallet/status_refresh.h"
#include "wallet/wallet_store.h"
