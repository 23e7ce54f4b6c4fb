// The wallet engine's calls that the application makes.
#pragma once

#include "wallet/chain/chain_api.h"
#include "wallet/connect.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/pay/status_refresh.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/status_hook.h"
#include "wallet/store/wallet_store.h"
