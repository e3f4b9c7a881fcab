# Build settings compiled into a generated header. Each one can be overridden at run time
# by the environment variable of the same meaning (see src/base/buildsettings.h).
set(PAVLORA_CONTENT_URL "https://content.pavlora.games" CACHE STRING "Base address of the content server")
set(PAVLORA_ANALYTICS_URL "https://us.i.posthog.com/capture" CACHE STRING "Analytics capture endpoint")
# Placeholder of the vendor's documented key form (prefix, underscore, 44 letters and digits).
set(PAVLORA_ANALYTICS_KEY "phc_00000000000000000000000000000000000000000000" CACHE STRING "Analytics project key")
set(PAVLORA_STEAM_STORE_URL "https://store.steampowered.com" CACHE STRING "Steam store host")
# Ed25519 public key (base64 of 32 bytes) that update packages must be signed with. The default is
# a placeholder made with libsodium for the demo; its secret key was discarded, so no package is
# accepted until a release build sets the real key.
set(PAVLORA_UPDATE_PUBLIC_KEY "oRpyfboLqZxjZz36MtuOyr1r2GIaxxcc8ggKH//qJkw=" CACHE STRING "Ed25519 public key of update packages (base64)")
# The update channel this build follows; a release is signed for one channel and refused on another.
set(PAVLORA_UPDATE_CHANNEL "stable" CACHE STRING "Update channel of the launcher's releases")
