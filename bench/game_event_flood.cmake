# A burst of game events on the application link and how long the keyboard
# keeps changing afterwards (bench/game_event_flood.sh). Kept in a file of
# its own so that the script can build it in an older checkout too.
add_executable(game_event_flood game_event_flood.cpp)
target_link_libraries(game_event_flood PRIVATE orvik::app)
target_compile_definitions(game_event_flood PRIVATE
  ORVIK_DEFAULT_DATA="${PROJECT_SOURCE_DIR}/resources/DefaultData"
  ORVIK_SKIN_DIR="${PROJECT_SOURCE_DIR}/resources/skin/")
