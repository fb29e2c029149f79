# cmake -DIN=file -DOUT=file.gz -P gzip.cmake: compresses as Debian wants it, at the highest
# level and without a time stamp, so that the same input always gives the same bytes.
execute_process(COMMAND gzip -9 -n -c "${IN}" OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "gzip ${IN} failed")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
