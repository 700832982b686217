# Runs the front-end build for the embedding step; invoked with cmake -P by assets.cmake.
# Inputs: NPM, FRONTEND_DIR, STAMP.
if(NOT EXISTS "${FRONTEND_DIR}/node_modules")
  message(FATAL_ERROR "Frontend not built: ${FRONTEND_DIR}/node_modules is missing. "
                      "Run scripts/install-deps.sh (it runs npm ci in frontend/).")
endif()
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Frontend not built: npm run build failed in ${FRONTEND_DIR} (${_rc}).")
endif()
file(TOUCH "${STAMP}")
