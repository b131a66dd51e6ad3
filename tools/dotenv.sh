# The .env file the app loads at start, as tools/run.sh needs to know it.
# Source it; it defines functions only.

# The first regular file named ".env" in the folder (default: the working
# folder) or one of its parents, as the app looks for it; nothing when none.
qv_dotenv_file() {
    local dir="${1:-$PWD}"
    while :; do
        [ -f "$dir/.env" ] && { printf '%s\n' "$dir/.env"; return; }
        [ "$dir" = / ] && return
        dir="$(dirname "$dir")"
    done
}

# Whether that file defines VELMAREN_API_URL (also as "export ...=").
qv_dotenv_names_service() {
    local file
    file="$(qv_dotenv_file "${1:-$PWD}")"
    [ -n "$file" ] && grep -Eq '^[[:space:]]*(export[[:space:]]+)?VELMAREN_API_URL[[:space:]]*=' "$file"
}
