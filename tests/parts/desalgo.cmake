# The real DesAlgo, loaded from its scenario folder.
target_include_directories(desalgo_test PRIVATE ${PROJECT_SOURCE_DIR}/desalgo)
target_compile_definitions(desalgo_test PRIVATE DESALGO_FILE="$<TARGET_FILE_NAME:DesAlgo>")
