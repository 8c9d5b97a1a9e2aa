# Deployment settings compiled into the app. Every one can be overridden at run time
# by the environment variable of the same name (see the README).
set(VELTO_API_BASES "https://cabinet.veltovpn.net/api/cabinet,https://cabinet2.veltovpn.net/api/cabinet"
    CACHE STRING "Account API base URLs, primary first, comma-separated")
set(VELTO_SUB_HOST "sub.veltovpn.net" CACHE STRING "Subscription host (host or host:port)")
set(VELTO_SUB_FALLBACK_HOST "sub2.veltovpn.net" CACHE STRING "Subscription fallback host (host or host:port)")
set(VELTO_SITE "https://veltovpn.net" CACHE STRING "Product site base URL")
set(VELTO_STATUS_URL "https://status.veltovpn.net/status.json" CACHE STRING "Server status feed URL")
set(VELTO_STATUS_PAGE "https://status.veltovpn.net" CACHE STRING "Public server status page")
set(VELTO_PROBE_URL "https://www.gstatic.com/generate_204" CACHE STRING "Connectivity check URL")
set(VELTO_TG_HOST "t.me" CACHE STRING "Telegram link host for sign-in")
set(VELTO_TG_SHORT_HOST "t.me" CACHE STRING "Telegram short-link host for sharing and support")
set(VELTO_SUPPORT_BOT "velto_support_bot" CACHE STRING "User name of the support bot")
