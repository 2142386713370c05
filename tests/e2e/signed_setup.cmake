# The signed setup the Wine test installs, made on the build machine, where the signing tool is:
# a test certificate made on the spot, a small product, and `setupkit build` signing with it.
#   cmake -DTOOL=<setupkit of the native build> -DRUNTIME=<this build's runtime folder>
#         -DWORK=<folder> -P signed_setup.cmake        (-DVERIFY=<file>: check one signed file)
# The test reads WORK/Signed.exe and leaves the uninstaller it installed in WORK/installed/; the
# same script with VERIFY checks that file's signature afterwards.
foreach(var TOOL RUNTIME WORK)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
set(password_variable SETUPKIT_E2E_SIGN_PASSWORD)
set(ENV{${password_variable}} "e2e signing password")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}):\n${out}")
  endif()
  message("${out}")
endfunction()

if(VERIFY)
  run(osslsigncode verify -CAfile ${WORK}/cert.pem -in ${VERIFY})
  return()
endif()

if(NOT EXISTS ${TOOL})
  message(FATAL_ERROR "no setupkit at ${TOOL}: build the native preset first (scripts/test.sh "
                      "does), or configure with -DSETUPKIT_HOST_TOOL=<setupkit>")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/product/app ${WORK}/installed)
run(openssl req -x509 -newkey rsa:2048 -days 3650 -subj "/CN=setupkit e2e signer"
    -addext extendedKeyUsage=codeSigning -keyout ${WORK}/key.pem -out ${WORK}/cert.pem
    -passout env:${password_variable})
run(openssl pkcs12 -export -out ${WORK}/signer.p12 -inkey ${WORK}/key.pem -in ${WORK}/cert.pem
    -passin env:${password_variable} -passout env:${password_variable})

file(WRITE ${WORK}/product/app/readme.txt "signed\r\n")
file(WRITE ${WORK}/product/setup.toml [=[
uninstall_key = "5E1F0C2A-7B3D-4C8E-9A61-2D4F6B8E0C13"

[settings]
"产品名称" = "签名演示"
"产品版本号" = "2.5"
"作者名称" = "setupkit"
"版权信息" = "版权所有 setupkit"

[page."安装文件夹"]
"默认安装路径" = '%PROGRAMFILES%\签名演示'

[compile]
"卸载程序" = "启用"
"卸载程序名称" = "卸载%产品名称%"
"卸载程序存放位置" = '操作系统\默认安装文件夹'

[[file]]
source = "app"
folder = '操作系统\默认安装文件夹'
]=])
run(${TOOL} build ${WORK}/product/setup.toml -o ${WORK}/Signed.exe --runtime ${RUNTIME}
    --sign-pkcs12 ${WORK}/signer.p12 --sign-password-env ${password_variable})
