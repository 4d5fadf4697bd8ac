// The operation set, described once.
//
// KAVELO_OPERATIONS(X) calls X(name, opcode, form, result, operands...) for each of the 197
// operations in declaration order. Everything that follows the operation set (the interface,
// instruction lengths, decoding in play, the writers, the recorder and the text listing) is
// generated from this table.
//
//   opcode   the opcode of the complete form, the only form that files contain
//   form     plain:          decoded and called generically; length is 1 + the operand count
//            flow(kind):     steers play, which handles it itself; kind is what it does:
//                            branch (the ifs), otherwise (else), branchEnd (endIf), loop (doLoop),
//                            loopTest (the whiles), resume (label), yield (yieldAt)
//            payload(ref):   carries bytes or a word array after its leading operands; ref is
//                            the opcode of its in-memory form, which holds a reference to the
//                            payload in place of it (made only by a recorder)
//   result   V: returns nothing
//            T: returns bool; writing targets answer true (ifs, else)
//            L: returns bool; writing targets answer false (whiles, yield)
//   operands (kind, name) pairs in argument order. Word kinds:
//            i integer, f float bits, I/F integer/float register index, C comparison code,
//            B blend factor code, S stencil action code, P face code, M polygon mode code,
//            b flag (bits 0-7)
//            Payload kinds, the payload's shape (not words of their own): mask (128 bytes),
//            pixels (width*height*3 bytes, at most kMaxTextureBytes), stream (size bytes),
//            ints / floats (count words), pos (the position after the instruction, passed by
//            play, never stored). payloadSize in operation_info.h is their one size rule.
#pragma once

// The in-memory block jump: a recorder ends each block of words with it, its operand naming the
// next block. It is no operation and never stands in a file.
#define KAVELO_BLOCK_JUMP_OPCODE 188

// Rows do not stand in opcode order (enableColorMaterial, 199, sits between 4 and 5), so a row's
// position can't serve as its opcode. A new row needs an opcode that no other row uses, that is
// not a payload ref (70, 115, 191, 192, 198) and that is not the block jump's 188. It may have at
// most five pairs, because KV_NARGS counts no further; lightAmbient already has five. Each kind
// needs a KV_TYPE_ macro and each result a KV_RESULT_ one. By the plain length rule, translate
// with three operands takes 1 + 3 = 4 words.
#define KAVELO_OPERATIONS(X)                                                              \
  X(clearColor, 0, plain, V, (f, red), (f, green), (f, blue), (f, alpha))                 \
  X(clearColorBuffer, 1, plain, V)                                                        \
  X(clearDepthBuffer, 2, plain, V)                                                        \
  X(clearStencilBuffer, 3, plain, V)                                                      \
  X(enableBlend, 4, plain, V)                                                             \
  X(enableColorMaterial, 199, plain, V)                                                   \
  X(enableCullFace, 5, plain, V)                                                          \
  X(enableDepthTest, 6, plain, V)                                                         \
  X(enableLight, 7, plain, V, (i, light))                                                 \
  X(enableLighting, 8, plain, V)                                                          \
  X(enableLineStipple, 9, plain, V)                                                       \
  X(enableNormalize, 10, plain, V)                                                        \
  X(enablePolygonStipple, 11, plain, V)                                                   \
  X(enableStencilTest, 12, plain, V)                                                      \
  X(enableTexture2D, 13, plain, V)                                                        \
  X(enableTextureGenS, 14, plain, V)                                                      \
  X(enableTextureGenT, 15, plain, V)                                                      \
  X(disableBlend, 16, plain, V)                                                           \
  X(disableColorMaterial, 200, plain, V)                                                  \
  X(disableCullFace, 17, plain, V)                                                        \
  X(disableDepthTest, 18, plain, V)                                                       \
  X(disableLight, 19, plain, V, (i, light))                                               \
  X(disableLighting, 20, plain, V)                                                        \
  X(disableLineStipple, 21, plain, V)                                                     \
  X(disableNormalize, 22, plain, V)                                                       \
  X(disablePolygonStipple, 23, plain, V)                                                  \
  X(disableStencilTest, 24, plain, V)                                                     \
  X(disableTexture2D, 25, plain, V)                                                       \
  X(disableTextureGenS, 26, plain, V)                                                     \
  X(disableTextureGenT, 27, plain, V)                                                     \
  X(blendFunc, 28, plain, V, (B, source), (B, destination))                               \
  X(depthFuncNever, 29, plain, V)                                                         \
  X(depthFuncLess, 30, plain, V)                                                          \
  X(depthFuncLequal, 31, plain, V)                                                        \
  X(depthFuncEqual, 32, plain, V)                                                         \
  X(depthFuncGreater, 33, plain, V)                                                       \
  X(depthFuncNotequal, 34, plain, V)                                                      \
  X(depthFuncGequal, 35, plain, V)                                                        \
  X(depthFuncAlways, 36, plain, V)                                                        \
  X(stencilFuncNever, 37, plain, V, (i, reference), (i, mask))                            \
  X(stencilFuncLess, 38, plain, V, (i, reference), (i, mask))                             \
  X(stencilFuncLequal, 39, plain, V, (i, reference), (i, mask))                           \
  X(stencilFuncEqual, 40, plain, V, (i, reference), (i, mask))                            \
  X(stencilFuncGreater, 41, plain, V, (i, reference), (i, mask))                          \
  X(stencilFuncNotequal, 42, plain, V, (i, reference), (i, mask))                         \
  X(stencilFuncGequal, 43, plain, V, (i, reference), (i, mask))                           \
  X(stencilFuncAlways, 44, plain, V, (i, reference), (i, mask))                           \
  X(stencilOp, 45, plain, V, (S, fail), (S, depthFail), (S, depthPass))                   \
  X(beginPoints, 46, plain, V)                                                            \
  X(beginLines, 47, plain, V)                                                             \
  X(beginLineStrip, 48, plain, V)                                                         \
  X(beginLineLoop, 49, plain, V)                                                          \
  X(beginTriangles, 50, plain, V)                                                         \
  X(beginTriangleStrip, 51, plain, V)                                                     \
  X(beginTriangleFan, 52, plain, V)                                                       \
  X(beginQuads, 53, plain, V)                                                             \
  X(beginQuadStrip, 54, plain, V)                                                         \
  X(beginPolygon, 55, plain, V)                                                           \
  X(end, 56, plain, V)                                                                    \
  X(cullFaceBack, 57, plain, V)                                                           \
  X(cullFaceFront, 58, plain, V)                                                          \
  X(cullFaceFrontAndBack, 59, plain, V)                                                   \
  X(lightAmbient, 60, plain, V, (i, light), (f, red), (f, green), (f, blue), (f, alpha))  \
  X(lightDiffuse, 62, plain, V, (i, light), (f, red), (f, green), (f, blue), (f, alpha))  \
  X(lightSpecular, 64, plain, V, (i, light), (f, red), (f, green), (f, blue), (f, alpha)) \
  X(lightPosition, 66, plain, V, (i, light), (f, x), (f, y), (f, z), (f, w))              \
  X(lightPositionReg, 67, plain, V, (i, light), (F, first))                               \
  X(lightQuadraticAttenuation, 205, plain, V, (i, light), (f, value))                     \
  X(lineStipple, 68, plain, V, (i, factor), (i, pattern))                                 \
  X(polygonStipple, 69, payload(70), V, (mask, mask))                                     \
  X(materialBackAmbient, 71, plain, V, (f, red), (f, green), (f, blue), (f, alpha))       \
  X(materialBackDiffuse, 72, plain, V, (f, red), (f, green), (f, blue), (f, alpha))       \
  X(materialBackEmission, 73, plain, V, (f, red), (f, green), (f, blue), (f, alpha))      \
  X(materialBackSpecular, 74, plain, V, (f, red), (f, green), (f, blue), (f, alpha))      \
  X(materialBackShininess, 75, plain, V, (f, shininess))                                  \
  X(materialFrontAmbient, 76, plain, V, (f, red), (f, green), (f, blue), (f, alpha))      \
  X(materialFrontDiffuse, 77, plain, V, (f, red), (f, green), (f, blue), (f, alpha))      \
  X(materialFrontEmission, 78, plain, V, (f, red), (f, green), (f, blue), (f, alpha))     \
  X(materialFrontSpecular, 79, plain, V, (f, red), (f, green), (f, blue), (f, alpha))     \
  X(materialFrontShininess, 80, plain, V, (f, shininess))                                 \
  X(polygonMode, 81, plain, V, (P, face), (M, mode))                                      \
  X(color4f, 83, plain, V, (f, red), (f, green), (f, blue), (f, alpha))                   \
  X(color3f, 82, plain, V, (f, red), (f, green), (f, blue))                               \
  X(color3fReg, 84, plain, V, (F, first))                                                 \
  X(color4fReg, 85, plain, V, (F, first))                                                 \
  X(normal3f, 86, plain, V, (f, x), (f, y), (f, z))                                       \
  X(normal3fIndirect, 193, plain, V, (I, index))                                          \
  X(vertex3f, 89, plain, V, (f, x), (f, y), (f, z))                                       \
  X(vertex2f, 88, plain, V, (f, x), (f, y))                                               \
  X(vertex2fReg, 90, plain, V, (F, first))                                                \
  X(vertex3fReg, 91, plain, V, (F, first))                                                \
  X(vertex2fIndirect, 194, plain, V, (I, index))                                          \
  X(vertex3fIndirect, 195, plain, V, (I, index))                                          \
  X(callList, 92, plain, V, (i, list))                                                    \
  X(callListReg, 93, plain, V, (I, index))                                                \
  X(endList, 94, plain, V)                                                                \
  X(newListCompile, 95, plain, V, (i, list))                                              \
  X(newListCompileAndExecute, 96, plain, V, (i, list))                                    \
  X(frustumReg, 206, plain, V, (F, first))                                                \
  X(loadIdentity, 97, plain, V)                                                           \
  X(lookAtReg, 98, plain, V, (F, first))                                                  \
  X(matrixModeModelview, 99, plain, V)                                                    \
  X(matrixModeProjection, 100, plain, V)                                                  \
  X(matrixModeTexture, 101, plain, V)                                                     \
  X(multMatrixReg, 102, plain, V, (F, first))                                             \
  X(perspective, 103, plain, V, (f, fovy), (f, aspect), (f, near), (f, far))              \
  X(perspectiveReg, 104, plain, V, (F, first))                                            \
  X(popMatrix, 105, plain, V)                                                             \
  X(pushMatrix, 106, plain, V)                                                            \
  X(rotate, 107, plain, V, (f, angle), (f, x), (f, y), (f, z))                            \
  X(rotateReg, 108, plain, V, (F, first))                                                 \
  X(scale, 109, plain, V, (f, x), (f, y), (f, z))                                         \
  X(scaleReg, 110, plain, V, (F, first))                                                  \
  X(translate, 111, plain, V, (f, x), (f, y), (f, z))                                     \
  X(translateReg, 112, plain, V, (F, first))                                              \
  X(bindTextureReg, 113, plain, V, (I, index))                                            \
  X(buildMipmaps, 114, payload(115), V, (i, width), (i, height), (pixels, pixels))        \
  X(buildMipmapsBtpc, 197, payload(198), V, (i, size), (stream, stream))                  \
  X(genTexturesReg, 116, plain, V, (i, count), (I, first))                                \
  X(texCoord2f, 117, plain, V, (f, s), (f, t))                                            \
  X(texMinFilterLinearMipmapNearest, 118, plain, V)                                       \
  X(texWrapSRepeat, 119, plain, V)                                                        \
  X(texWrapTRepeat, 120, plain, V)                                                        \
  X(getModelviewMatrixReg, 203, plain, V, (F, first))                                     \
  X(getProjectionMatrixReg, 204, plain, V, (F, first))                                    \
  X(getViewportFloatReg, 121, plain, V, (F, first))                                       \
  X(getViewportIntReg, 122, plain, V, (I, first))                                         \
  X(quadricTexture, 123, plain, V, (b, flag))                                             \
  X(disk, 201, plain, V, (f, inner), (f, outer), (i, slices), (i, loops))                 \
  X(sphere, 124, plain, V, (f, radius), (i, slices), (i, stacks))                         \
  X(loadIntArray, 189, payload(191), V, (I, first), (i, count), (ints, values))           \
  X(setInt, 125, plain, V, (I, target), (i, value))                                       \
  X(copyInt, 126, plain, V, (I, target), (I, source))                                     \
  X(loadIntIndirect, 196, plain, V, (I, target), (I, source))                             \
  X(addInt, 127, plain, V, (I, target), (i, value))                                       \
  X(addIntReg, 128, plain, V, (I, target), (I, source))                                   \
  X(subInt, 129, plain, V, (I, target), (i, value))                                       \
  X(subIntReg, 130, plain, V, (I, target), (I, source))                                   \
  X(mulInt, 131, plain, V, (I, target), (i, value))                                       \
  X(mulIntReg, 132, plain, V, (I, target), (I, source))                                   \
  X(divInt, 133, plain, V, (I, target), (i, value))                                       \
  X(divIntReg, 134, plain, V, (I, target), (I, source))                                   \
  X(modInt, 135, plain, V, (I, target), (i, value))                                       \
  X(modIntReg, 136, plain, V, (I, target), (I, source))                                   \
  X(loadFloatArray, 190, payload(192), V, (F, first), (i, count), (floats, values))       \
  X(setFloat, 137, plain, V, (F, target), (f, value))                                     \
  X(copyFloat, 138, plain, V, (F, target), (F, source))                                   \
  X(loadFloatIndirect, 139, plain, V, (F, target), (I, source))                           \
  X(storeFloatIndirect, 140, plain, V, (I, target), (f, value))                           \
  X(storeFloatIndirectReg, 141, plain, V, (I, target), (F, source))                       \
  X(storeFloatIndirectIndirect, 142, plain, V, (I, target), (I, source))                  \
  X(addFloat, 143, plain, V, (F, target), (f, value))                                     \
  X(addFloatReg, 144, plain, V, (F, target), (F, source))                                 \
  X(addFloatRegIndirect, 145, plain, V, (F, target), (I, source))                         \
  X(addFloatIndirect, 146, plain, V, (I, target), (f, value))                             \
  X(addFloatIndirectReg, 147, plain, V, (I, target), (F, source))                         \
  X(addFloatIndirectIndirect, 148, plain, V, (I, target), (I, source))                    \
  X(subFloat, 149, plain, V, (F, target), (f, value))                                     \
  X(subFloatReg, 150, plain, V, (F, target), (F, source))                                 \
  X(subFloatRegIndirect, 151, plain, V, (F, target), (I, source))                         \
  X(subFloatIndirect, 152, plain, V, (I, target), (f, value))                             \
  X(subFloatIndirectReg, 153, plain, V, (I, target), (F, source))                         \
  X(subFloatIndirectIndirect, 154, plain, V, (I, target), (I, source))                    \
  X(mulFloat, 155, plain, V, (F, target), (f, value))                                     \
  X(mulFloatReg, 156, plain, V, (F, target), (F, source))                                 \
  X(mulFloatRegIndirect, 157, plain, V, (F, target), (I, source))                         \
  X(mulFloatIndirect, 158, plain, V, (I, target), (f, value))                             \
  X(mulFloatIndirectReg, 159, plain, V, (I, target), (F, source))                         \
  X(mulFloatIndirectIndirect, 160, plain, V, (I, target), (I, source))                    \
  X(divFloat, 161, plain, V, (F, target), (f, value))                                     \
  X(divFloatReg, 162, plain, V, (F, target), (F, source))                                 \
  X(divFloatRegIndirect, 163, plain, V, (F, target), (I, source))                         \
  X(divFloatIndirect, 164, plain, V, (I, target), (f, value))                             \
  X(divFloatIndirectReg, 165, plain, V, (I, target), (F, source))                         \
  X(divFloatIndirectIndirect, 166, plain, V, (I, target), (I, source))                    \
  X(floatToInt, 167, plain, V, (I, target), (F, source))                                  \
  X(intToFloat, 168, plain, V, (F, target), (I, source))                                  \
  X(ifInt, 169, flow(branch), T, (I, reg), (C, comparison), (i, value))                   \
  X(ifIntReg, 170, flow(branch), T, (I, reg), (C, comparison), (I, other))                \
  X(ifFloat, 171, flow(branch), T, (F, reg), (C, comparison), (f, value))                 \
  X(ifFloatReg, 172, flow(branch), T, (F, reg), (C, comparison), (F, other))              \
  X(elseBranch, 173, flow(otherwise), T)                                                  \
  X(endIf, 174, flow(branchEnd), V)                                                       \
  X(doLoop, 175, flow(loop), V)                                                           \
  X(whileInt, 176, flow(loopTest), L, (I, reg), (C, comparison), (i, value))              \
  X(whileIntReg, 177, flow(loopTest), L, (I, reg), (C, comparison), (I, other))           \
  X(absFloat, 178, plain, V, (F, reg))                                                    \
  X(atan2Float, 179, plain, V, (F, reg), (F, other))                                      \
  X(cosFloat, 180, plain, V, (F, reg))                                                    \
  X(sinFloat, 181, plain, V, (F, reg))                                                    \
  X(sqrtFloat, 182, plain, V, (F, reg))                                                   \
  X(label, 183, flow(resume), V, (pos, position))                                         \
  X(yieldAt, 184, flow(yield), L, (pos, position))                                        \
  X(resetStart, 185, plain, V)                                                            \
  X(clockToInt, 186, plain, V, (I, target))                                               \
  X(timeOfDayToInt, 202, plain, V, (I, first))                                            \
  X(setTimer, 187, plain, V, (i, interval))
