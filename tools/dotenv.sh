# What tools/run.sh takes from the .env file the app loads at start. The app
# reads the file itself; to read it the same way the script asks the app's
# own reader, built beside the app. Source it; it defines functions only.

# What the .env found from a folder (default: the working folder) gives a
# name, printed, as the app takes it; status 1 when nothing defines it.
#   qv_dotenv_value BUILD-FOLDER NAME [FOLDER]
qv_dotenv_value() {
    (cd "${3:-$PWD}" && "$1/quorvalent-dotenv" "$2")
}
