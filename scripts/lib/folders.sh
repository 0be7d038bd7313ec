# The folders the scripts write, sourced by scripts/demo, train-demo and model-dir: scratch folders
# they empty only when they made them, and outputs built beside their place and moved in whole.

# A file in every scratch folder a script made: only such a folder is emptied for the next run.
scratch_marker=.made-by-tovan-scripts

# scratch_folder NAME OPTION DIR [OWN]: makes DIR the run's empty scratch folder. A folder that a
# script made (it holds the marker), an empty one, or with OWN set the script's default folder is
# emptied; any other folder is refused with one line and status 1, and nothing in it is touched.
scratch_folder() {
  local name=$1 option=$2 dir=$3 own=${4:-}
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    echo "$name: $option $dir is a file, not a folder" >&2
    exit 1
  fi
  if [ -z "$own" ] && [ -d "$dir" ] && [ ! -e "$dir/$scratch_marker" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "$name: $option $dir holds files that $name did not make: give a new or empty folder" >&2
    exit 1
  fi
  mkdir -p "$dir"
  find "$dir" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
  echo "$name" > "$dir/$scratch_marker"
}

# holds_model DIR: DIR holds model files (scripts/train-demo's) or a model directory (model-dir's).
holds_model() {
  [ -e "$1/final.dnn.adapt.bin" ] || [ -e "$1/lexicon.txt" ] || [ -d "$1/stt_images_dnn" ]
}

# staging_folder OUT: sets `staging` to a new empty folder beside OUT, on the same file system, in
# which the script builds what goes to OUT; remove_staging, called on the way out, removes it.
staging=""
staging_folder() {
  staging="$(dirname "$1")/.$(basename "$1").partial"
  rm -rf "$staging"
  mkdir -p "$staging"
}
remove_staging() {
  [ -z "$staging" ] || rm -rf "$staging"
}

# place_staging OUT: the whole output takes OUT's place; an OUT already there is removed after.
place_staging() {
  local old
  if [ -e "$1" ]; then
    old="$(dirname "$1")/.$(basename "$1").old"
    rm -rf "$old"
    mv "$1" "$old"
    mv "$staging" "$1"
    rm -rf "$old"
  else
    mv "$staging" "$1"
  fi
  staging=""
}
