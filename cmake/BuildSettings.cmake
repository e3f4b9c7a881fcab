# Build settings compiled into a generated header. Each one can be overridden at run time
# by the environment variable of the same meaning (see src/base/buildsettings.h).
set(PAVLORA_CONTENT_URL "https://content.pavlora.games" CACHE STRING "Base address of the content server")
set(PAVLORA_ANALYTICS_URL "https://us.i.posthog.com/capture" CACHE STRING "Analytics capture endpoint")
# Placeholder of the vendor's documented key form (prefix, underscore, 44 letters and digits).
set(PAVLORA_ANALYTICS_KEY "phc_00000000000000000000000000000000000000000000" CACHE STRING "Analytics project key")
set(PAVLORA_STEAM_STORE_URL "https://store.steampowered.com" CACHE STRING "Steam store host")
