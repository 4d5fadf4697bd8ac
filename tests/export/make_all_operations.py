#!/usr/bin/env python3
"""Writes a program that calls every operation once, in table order, and the C++ text that its
export must be, from the statement texts below and Python's own %-formatting and number code.

Usage: make_all_operations.py OPERATION_TABLE_H OUT_DIR
Writes OUT_DIR/all_operations.gra and OUT_DIR/all_operations.cpp.expected, with codes outside
their tables and infinite and NaN values, and OUT_DIR/compilable.gra and
OUT_DIR/compilable.cpp.expected, whose export compiles: codes within their tables, lights 0 to 7,
finite values only and balanced blocks.
"""
import math
import re
import struct
import sys

# name: (text as C string literal pieces, placeholder values, register count raised)
TEXTS = {
    'clearColor': ('"\\tglClearColor(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\\n"', 'red, green, blue, alpha', ''),
    'clearColorBuffer': ('"\\tglClear(GL_COLOR_BUFFER_BIT);\\n"', '', ''),
    'clearDepthBuffer': ('"\\tglClear(GL_DEPTH_BUFFER_BIT);\\n"', '', ''),
    'clearStencilBuffer': ('"\\tglClear(GL_STENCIL_BUFFER_BIT);\\n"', '', ''),
    'enableBlend': ('"\\tglEnable(GL_BLEND);\\n"', '', ''),
    'enableColorMaterial': ('"\\tglEnable(GL_COLOR_MATERIAL);\\n"', '', ''),
    'enableCullFace': ('"\\tglEnable(GL_CULL_FACE);\\n"', '', ''),
    'enableDepthTest': ('"\\tglEnable(GL_DEPTH_TEST);\\n"', '', ''),
    'enableLight': ('"\\tglEnable(GL_LIGHT%d);\\n"', 'light', ''),
    'enableLighting': ('"\\tglEnable(GL_LIGHTING);\\n"', '', ''),
    'enableLineStipple': ('"\\tglEnable(GL_LINE_STIPPLE);\\n"', '', ''),
    'enableNormalize': ('"\\tglEnable(GL_NORMALIZE);\\n"', '', ''),
    'enablePolygonStipple': ('"\\tglEnable(GL_POLYGON_STIPPLE);\\n"', '', ''),
    'enableStencilTest': ('"\\tglEnable(GL_STENCIL_TEST);\\n"', '', ''),
    'enableTexture2D': ('"\\tglEnable(GL_TEXTURE_2D);\\n"', '', ''),
    'enableTextureGenS': ('"\\tglEnable(GL_TEXTURE_GEN_S);\\n"', '', ''),
    'enableTextureGenT': ('"\\tglEnable(GL_TEXTURE_GEN_T);\\n"', '', ''),
    'disableBlend': ('"\\tglDisable(GL_BLEND);\\n"', '', ''),
    'disableColorMaterial': ('"\\tglDisable(GL_COLOR_MATERIAL);\\n"', '', ''),
    'disableCullFace': ('"\\tglDisable(GL_CULL_FACE);\\n"', '', ''),
    'disableDepthTest': ('"\\tglDisable(GL_DEPTH_TEST);\\n"', '', ''),
    'disableLight': ('"\\tglDisable(GL_LIGHT%d);\\n"', 'light', ''),
    'disableLighting': ('"\\tglDisable(GL_LIGHTING);\\n"', '', ''),
    'disableLineStipple': ('"\\tglDisable(GL_LINE_STIPPLE);\\n"', '', ''),
    'disableNormalize': ('"\\tglDisable(GL_NORMALIZE);\\n"', '', ''),
    'disablePolygonStipple': ('"\\tglDisable(GL_POLYGON_STIPPLE);\\n"', '', ''),
    'disableStencilTest': ('"\\tglDisable(GL_STENCIL_TEST);\\n"', '', ''),
    'disableTexture2D': ('"\\tglDisable(GL_TEXTURE_2D);\\n"', '', ''),
    'disableTextureGenS': ('"\\tglDisable(GL_TEXTURE_GEN_S);\\n"', '', ''),
    'disableTextureGenT': ('"\\tglDisable(GL_TEXTURE_GEN_T);\\n"', '', ''),
    'blendFunc': ('"\\tglBlendFunc(%s, %s);\\n"', 'source text, destination text', ''),
    'depthFuncNever': ('"\\tglDepthFunc(GL_NEVER);\\n"', '', ''),
    'depthFuncLess': ('"\\tglDepthFunc(GL_LESS);\\n"', '', ''),
    'depthFuncLequal': ('"\\tglDepthFunc(GL_LEQUAL);\\n"', '', ''),
    'depthFuncEqual': ('"\\tglDepthFunc(GL_EQUAL);\\n"', '', ''),
    'depthFuncGreater': ('"\\tglDepthFunc(GL_GREATER);\\n"', '', ''),
    'depthFuncNotequal': ('"\\tglDepthFunc(GL_NOTEQUAL);\\n"', '', ''),
    'depthFuncGequal': ('"\\tglDepthFunc(GL_GEQUAL);\\n"', '', ''),
    'depthFuncAlways': ('"\\tglDepthFunc(GL_ALWAYS);\\n"', '', ''),
    'stencilFuncNever': ('"\\tglStencilFunc(GL_NEVER, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncLess': ('"\\tglStencilFunc(GL_LESS, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncLequal': ('"\\tglStencilFunc(GL_LEQUAL, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncEqual': ('"\\tglStencilFunc(GL_EQUAL, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncGreater': ('"\\tglStencilFunc(GL_GREATER, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncNotequal': ('"\\tglStencilFunc(GL_NOTEQUAL, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncGequal': ('"\\tglStencilFunc(GL_GEQUAL, %d, %d);\\n"', 'reference, mask', ''),
    'stencilFuncAlways': ('"\\tglStencilFunc(GL_ALWAYS, %d, %d);\\n"', 'reference, mask', ''),
    'stencilOp': ('"\\tglStencilOp(%s, %s, %s);\\n"', 'fail text, depthFail text, depthPass text', ''),
    'beginPoints': ('"\\tglBegin(GL_POINTS);\\n"', '', ''),
    'beginLines': ('"\\tglBegin(GL_LINES);\\n"', '', ''),
    'beginLineStrip': ('"\\tglBegin(GL_LINE_STRIP);\\n"', '', ''),
    'beginLineLoop': ('"\\tglBegin(GL_LINE_LOOP);\\n"', '', ''),
    'beginTriangles': ('"\\tglBegin(GL_TRIANGLES);\\n"', '', ''),
    'beginTriangleStrip': ('"\\tglBegin(GL_TRIANGLE_STRIP);\\n"', '', ''),
    'beginTriangleFan': ('"\\tglBegin(GL_TRIANGLE_FAN);\\n"', '', ''),
    'beginQuads': ('"\\tglBegin(GL_QUADS);\\n"', '', ''),
    'beginQuadStrip': ('"\\tglBegin(GL_QUAD_STRIP);\\n"', '', ''),
    'beginPolygon': ('"\\tglBegin(GL_POLYGON);\\n"', '', ''),
    'end': ('"\\tglEnd();\\n"', '', ''),
    'cullFaceBack': ('"\\tglCullFace(GL_BACK);\\n"', '', ''),
    'cullFaceFront': ('"\\tglCullFace(GL_FRONT);\\n"', '', ''),
    'cullFaceFrontAndBack': ('"\\tglCullFace(GL_FRONT_AND_BACK);\\n"', '', ''),
    'lightAmbient': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglLightfv(GL_LIGHT%d, GL_AMBIENT, data);\\n\\t}\\n"', 'red, green, blue, alpha, light', ''),
    'lightDiffuse': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglLightfv(GL_LIGHT%d, GL_DIFFUSE, data);\\n\\t}\\n"', 'red, green, blue, alpha, light', ''),
    'lightSpecular': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglLightfv(GL_LIGHT%d, GL_SPECULAR, data);\\n\\t}\\n"', 'red, green, blue, alpha, light', ''),
    'lightPosition': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglLightfv(GL_LIGHT%d, GL_POSITION, data);\\n\\t}\\n"', 'x, y, z, w, light', ''),
    'lightPositionReg': ('"\\tglLightfv(GL_LIGHT0+%d, GL_POSITION, &floatValue[%d]);\\n"', 'light, first', ''),
    'lightQuadraticAttenuation': ('"\\tglLightf(GL_LIGHT0+%d, GL_QUADRATIC_ATTENUATION, %+.9ef);\\n"', 'light, value', ''),
    'lineStipple': ('"\\tglLineStipple(%d, %d);\\n"', 'factor, pattern', ''),
    'polygonStipple': ('"\\t{\\n\\t\\tunsigned char mask[] = {%d" then ",%d" 127 times then "};\\n\\t\\tglPolygonStipple(mask);\\n\\t}\\n"', 'mask bytes 0 … 127 as unsigned values, all on one line', ''),
    'materialBackAmbient': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_BACK, GL_AMBIENT, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialBackDiffuse': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_BACK, GL_DIFFUSE, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialBackEmission': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_BACK, GL_EMISSION, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialBackSpecular': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_BACK, GL_SPECULAR, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialBackShininess': ('"\\tglMaterialf(GL_BACK, GL_SHININESS, %+.9ef);\\n"', 'shininess', ''),
    'materialFrontAmbient': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_FRONT, GL_AMBIENT, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialFrontDiffuse': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_FRONT, GL_DIFFUSE, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialFrontEmission': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_FRONT, GL_EMISSION, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialFrontSpecular': ('"\\t{\\n\\t\\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\\n\\t\\tglMaterialfv(GL_FRONT, GL_SPECULAR, data);\\n\\t}\\n"', 'red, green, blue, alpha', ''),
    'materialFrontShininess': ('"\\tglMaterialf(GL_FRONT, GL_SHININESS, %+.9ef);\\n"', 'shininess', ''),
    'polygonMode': ('"\\tglPolygonMode(%s, %s);\\n"', 'face text, mode text', ''),
    'color4f': ('"\\tglColor4f(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\\n"', 'red, green, blue, alpha', ''),
    'color3f': ('"\\tglColor3f(%+.9ef, %+.9ef, %+.9ef);\\n"', 'red, green, blue', ''),
    'color3fReg': ('"\\tglColor3f(floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first, first + 1, first + 2', ''),
    'color4fReg': ('"\\tglColor4f(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first … first + 3', ''),
    'normal3f': ('"\\tglNormal3f(%+.9ef, %+.9ef, %+.9ef);\\n"', 'x, y, z', ''),
    'normal3fIndirect': ('"\\t{\\n\\t\\tint i = intValue[%d];\\n" then "\\t\\tglNormal3f(floatValue[i], floatValue[i+1], floatValue[i+2]);\\n\\t}\\n"', 'index', ''),
    'vertex3f': ('"\\tglVertex3f(%+.9ef, %+.9ef, %+.9ef);\\n"', 'x, y, z', ''),
    'vertex2f': ('"\\tglVertex2f(%+.9ef, %+.9ef);\\n"', 'x, y', ''),
    'vertex2fReg': ('"\\tglVertex2f(floatValue[%d], floatValue[%d]);\\n"', 'first, first + 1', ''),
    'vertex3fReg': ('"\\tglVertex3f(floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first, first + 1, first + 2', ''),
    'vertex2fIndirect': ('"\\t{\\n\\t\\tint i = intValue[%d];\\n" then "\\t\\tglVertex2f(floatValue[i], floatValue[i+1]);\\n\\t}\\n"', 'index', ''),
    'vertex3fIndirect': ('"\\t{\\n\\t\\tint i = intValue[%d];\\n" then "\\t\\tglVertex3f(floatValue[i], floatValue[i+1], floatValue[i+2]);\\n\\t}\\n"', 'index', ''),
    'callList': ('"\\tglCallList(%d);\\n"', 'list', ''),
    'callListReg': ('"\\tglCallList(intValue[%d]);\\n"', 'index', ''),
    'endList': ('"\\tglEndList();\\n"', '', ''),
    'newListCompile': ('"\\tglNewList(%d, GL_COMPILE);\\n"', 'list', ''),
    'newListCompileAndExecute': ('"\\tglNewList(%d, GL_COMPILE_AND_EXECUTE);\\n"', 'list', ''),
    'frustumReg': ('"\\tglFrustum(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first … first + 5', ''),
    'loadIdentity': ('"\\tglLoadIdentity();\\n"', '', ''),
    'lookAtReg': ('"\\tgluLookAt(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first … first + 8', ''),
    'matrixModeModelview': ('"\\tglMatrixMode(GL_MODELVIEW);\\n"', '', ''),
    'matrixModeProjection': ('"\\tglMatrixMode(GL_PROJECTION);\\n"', '', ''),
    'matrixModeTexture': ('"\\tglMatrixMode(GL_TEXTURE);\\n"', '', ''),
    'multMatrixReg': ('"\\tglMultMatrixf(&floatValue[%d]);\\n"', 'first', ''),
    'perspective': ('"\\tgluPerspective(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\\n"', 'fovy, aspect, near, far', ''),
    'perspectiveReg': ('"\\tgluPerspective(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d] );\\n"', 'first … first + 3', ''),
    'popMatrix': ('"\\tglPopMatrix();\\n"', '', ''),
    'pushMatrix': ('"\\tglPushMatrix();\\n"', '', ''),
    'rotate': ('"\\tglRotatef(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\\n"', 'angle, x, y, z', ''),
    'rotateReg': ('"\\tglRotatef(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first … first + 3', ''),
    'scale': ('"\\tglScalef(%+.9ef, %+.9ef, %+.9ef);\\n"', 'x, y, z', ''),
    'scaleReg': ('"\\tglScalef(floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first, first + 1, first + 2', ''),
    'translate': ('"\\tglTranslatef(%+.9ef, %+.9ef, %+.9ef);\\n"', 'x, y, z', ''),
    'translateReg': ('"\\tglTranslatef(floatValue[%d], floatValue[%d], floatValue[%d]);\\n"', 'first, first + 1, first + 2', ''),
    'bindTextureReg': ('"\\tglBindTexture(GL_TEXTURE_2D, intValue[%d]);\\n"', 'index', ''),
    'buildMipmaps': ('written by their own code below', '', ''),
    'buildMipmapsBtpc': ('written by their own code below', '', ''),
    'genTexturesReg': ('"\\tglGenTextures(%d, (GLuint*) &intValue[%d]);\\n"', 'count, first', 'int: count + first'),
    'texCoord2f': ('"\\tglTexCoord2f(%+.9ef, %+.9ef);\\n"', 's, t', ''),
    'texMinFilterLinearMipmapNearest': ('"\\tglTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);\\n"', '', ''),
    'texWrapSRepeat': ('"\\tglTexParameteri ( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT );\\n"', '', ''),
    'texWrapTRepeat': ('"\\tglTexParameteri ( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT );\\n"', '', ''),
    'getModelviewMatrixReg': ('written by their own code below', '', ''),
    'getProjectionMatrixReg': ('written by their own code below', '', ''),
    'getViewportFloatReg': ('"\\tglGetFloatv(GL_VIEWPORT, &floatValue[%d]);\\n"', 'first', 'float: first + 4'),
    'getViewportIntReg': ('"\\tglGetIntegerv(GL_VIEWPORT, intValue + %d);\\n"', 'first', 'int: first + 4'),
    'quadricTexture': ('"\\tgluQuadricTexture(quadObj, %d);\\n"', 'flag (its low byte)', ''),
    'disk': ('"\\tgluDisk(quadObj, %+.9ef, %+.9ef, %d, %d);\\n"', 'inner, outer, slices, loops', ''),
    'sphere': ('"\\tgluSphere(quadObj, %+.9ef, %d, %d);\\n"', 'radius, slices, stacks', ''),
    'loadIntArray': ('written by their own code below', '', 'int: first + count'),
    'setInt': ('"\\tintValue[%d] = %d;\\n"', 'target, value', 'int: target + 1'),
    'copyInt': ('"\\tintValue[%d] = intValue[%d];\\n"', 'target, source', 'int: target + 1'),
    'loadIntIndirect': ('"\\tintValue[%d] = intValue[intValue[%d]];\\n"', 'target, source', 'int: target + 1'),
    'addInt': ('"\\tintValue[%d] += %d;\\n"', 'target, value', ''),
    'addIntReg': ('"\\tintValue[%d] += intValue[%d];\\n"', 'target, source', ''),
    'subInt': ('"\\tintValue[%d] -= %d;\\n"', 'target, value', ''),
    'subIntReg': ('"\\tintValue[%d] -= intValue[%d];\\n"', 'target, source', ''),
    'mulInt': ('"\\tintValue[%d] *= %d;\\n"', 'target, value', ''),
    'mulIntReg': ('"\\tintValue[%d] *= intValue[%d];\\n"', 'target, source', ''),
    'divInt': ('"\\tintValue[%d] /= %d;\\n"', 'target, value', ''),
    'divIntReg': ('"\\tintValue[%d] /= intValue[%d];\\n"', 'target, source', ''),
    'modInt': ('"\\tintValue[%d] %%= %d;\\n"', 'target, value', ''),
    'modIntReg': ('"\\tintValue[%d] %%= intValue[%d];\\n"', 'target, source', ''),
    'loadFloatArray': ('written by their own code below', '', 'float: first + count'),
    'setFloat': ('"\\tfloatValue[%d] = %+.9ef;\\n"', 'target, value', 'float: target + 1'),
    'copyFloat': ('"\\tfloatValue[%d] = floatValue[%d];\\n"', 'target, source', 'float: target + 1'),
    'loadFloatIndirect': ('"\\tfloatValue[%d] = floatValue[intValue[%d]];\\n"', 'target, source', 'float: target + 1'),
    'storeFloatIndirect': ('"\\t{\\n\\t\\tconst nat i = intValue[%d];\\n" then "\\t\\tif(i >= floatValue.size()) floatValue.resize(i+100);\\n" then "\\t\\tfloatValue[i] = %+.9ef;\\n\\t}\\n"', 'target, value', ''),
    'storeFloatIndirectReg': ('"\\t{\\n\\t\\tconst nat i = intValue[%d];\\n" then "\\t\\tif(i >= floatValue.size()) floatValue.resize(i+100);\\n" then "\\t\\tfloatValue[i] = floatValue[%d];\\n\\t}\\n"', 'target, source', ''),
    'storeFloatIndirectIndirect': ('"\\t{\\n\\t\\tconst nat i = intValue[%d];\\n" then "\\t\\tif(i >= floatValue.size()) floatValue.resize(i+100);\\n" then "\\t\\tfloatValue[i] = floatValue[intValue[%d]];\\n\\t}\\n"', 'target, source', ''),
    'addFloat': ('"\\tfloatValue[%d] += %+.9ef;\\n"', 'target, value', ''),
    'addFloatReg': ('"\\tfloatValue[%d] += floatValue[%d];\\n"', 'target, source', ''),
    'addFloatRegIndirect': ('"\\tfloatValue[%d] += floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'addFloatIndirect': ('"\\tfloatValue[intValue[%d]] += %+.9ef;\\n"', 'target, value', ''),
    'addFloatIndirectReg': ('"\\tfloatValue[intValue[%d]] += floatValue[%d];\\n"', 'target, source', ''),
    'addFloatIndirectIndirect': ('"\\tfloatValue[intValue[%d]] += floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'subFloat': ('"\\tfloatValue[%d] -= %+.9ef;\\n"', 'target, value', ''),
    'subFloatReg': ('"\\tfloatValue[%d] -= floatValue[%d];\\n"', 'target, source', ''),
    'subFloatRegIndirect': ('"\\tfloatValue[%d] -= floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'subFloatIndirect': ('"\\tfloatValue[intValue[%d]] -= %+.9ef;\\n"', 'target, value', ''),
    'subFloatIndirectReg': ('"\\tfloatValue[intValue[%d]] -= floatValue[%d];\\n"', 'target, source', ''),
    'subFloatIndirectIndirect': ('"\\tfloatValue[intValue[%d]] -= floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'mulFloat': ('"\\tfloatValue[%d] *= %+.9ef;\\n"', 'target, value', ''),
    'mulFloatReg': ('"\\tfloatValue[%d] *= floatValue[%d];\\n"', 'target, source', ''),
    'mulFloatRegIndirect': ('"\\tfloatValue[%d] *= floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'mulFloatIndirect': ('"\\tfloatValue[intValue[%d]] *= %+.9ef;\\n"', 'target, value', ''),
    'mulFloatIndirectReg': ('"\\tfloatValue[intValue[%d]] *= floatValue[%d];\\n"', 'target, source', ''),
    'mulFloatIndirectIndirect': ('"\\tfloatValue[intValue[%d]] *= floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'divFloat': ('"\\tfloatValue[%d] /= %+.9ef;\\n"', 'target, value', ''),
    'divFloatReg': ('"\\tfloatValue[%d] /= floatValue[%d];\\n"', 'target, source', ''),
    'divFloatRegIndirect': ('"\\tfloatValue[%d] /= floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'divFloatIndirect': ('"\\tfloatValue[intValue[%d]] /= %+.9ef;\\n"', 'target, value', ''),
    'divFloatIndirectReg': ('"\\tfloatValue[intValue[%d]] /= floatValue[%d];\\n"', 'target, source', ''),
    'divFloatIndirectIndirect': ('"\\tfloatValue[intValue[%d]] /= floatValue[intValue[%d]];\\n"', 'target, source', ''),
    'floatToInt': ('"\\tintValue[%d] = int(floatValue[%d]);\\n"', 'target, source', 'int: target + 1'),
    'intToFloat': ('"\\tfloatValue[%d] = float(intValue[%d]);\\n"', 'target, source', 'float: target + 1'),
    'ifInt': ('"\\tif(intValue[%d] %s %d)\\n\\t{\\n"', 'register, comparison text, value', ''),
    'ifIntReg': ('"\\tif(intValue[%d] %s intValue[%d])\\n\\t{\\n"', 'register, comparison text, other', ''),
    'ifFloat': ('"\\tif(floatValue[%d] %s %+.9ef)\\n\\t{\\n"', 'register, comparison text, value', ''),
    'ifFloatReg': ('"\\tif(floatValue[%d] %s floatValue[%d])\\n\\t{\\n"', 'register, comparison text, other', ''),
    'elseBranch': ('"\\t}\\n\\telse\\n\\t{\\n"', '', ''),
    'endIf': ('"\\t} // endif\\n"', '', ''),
    'doLoop': ('"\\tdo\\n\\t{\\n"', '', ''),
    'whileInt': ('"\\t}\\n\\twhile(intValue[%d] %s %d);\\n"', 'register, comparison text, value', ''),
    'whileIntReg': ('"\\t}\\n\\twhile(intValue[%d] %s intValue[%d]);\\n"', 'register, comparison text, other', ''),
    'absFloat': ('"\\tfloatValue[%d] = fabsf(floatValue[%d]);\\n"', 'register, register', ''),
    'atan2Float': ('"\\tfloatValue[%d] = atan2f(floatValue[%d],floatValue[%d]);\\n"', 'register, register, other', ''),
    'cosFloat': ('"\\tfloatValue[%d] = cosf(floatValue[%d]);\\n"', 'register, register', ''),
    'sinFloat': ('"\\tfloatValue[%d] = sinf(floatValue[%d]);\\n"', 'register, register', ''),
    'sqrtFloat': ('"\\tfloatValue[%d] = sqrtf(floatValue[%d]);\\n"', 'register, register', ''),
    'label': ('"\\tnextStart = %d;\\nm%d:\\n"', 'k, k', ''),
    'yieldAt': ('"\\tnextStart = %d;\\n\\treturn;\\nm%d:\\n"', 'k, k', ''),
    'resetStart': ('"\\tnextStart = 0;\\n"', '', ''),
    'clockToInt': ('"\\tintValue[%d] = clock();\\n"', 'target', 'int: target + 1'),
    'timeOfDayToInt': ('"\\t{\\n\\t\\tlong ltime;\\n\\t\\ttime(&ltime);\\n\\t\\tstruct tm * p = localtime(&ltime);\\n\\t\\tintValue[%d] = p->tm_hour;\\n\\t\\tintValue[%d] = p->tm_min;\\n\\t\\tintValue[%d] = p->tm_sec;\\n\\t}\\n"', 'first, first + 1, first + 2', 'int: first + 3'),
    'setTimer': ('"\\tSetTimer(%d);\\n"', 'interval', ''),}

BLEND = ["GL_ZERO", "GL_ONE", "GL_DST_COLOR", "GL_ONE_MINUS_DST_COLOR", "GL_SRC_ALPHA",
         "GL_ONE_MINUS_SRC_ALPHA", "GL_DST_ALPHA", "GL_ONE_MINUS_DST_ALPHA", "GL_SRC_ALPHA_SATURATE"]
STENCIL = ["GL_KEEP", "GL_ZERO", "GL_REPLACE", "GL_INCR", "GL_DECR", "GL_INVERT"]
FACE = {1: "GL_FRONT", 2: "GL_BACK", 3: "GL_FRONT_AND_BACK"}
MODE = ["GL_POINT", "GL_LINE", "GL_FILL"]
COMPARISON = ["==", "!=", "<", "<=", ">", ">="]
# Operand names of the texts that the operation table spells differently.
ALIASES = {"register": "reg"}


def c_string(pieces):
    """The text of C string literals joined by 'then'."""
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', pieces)
    text = "".join(parts)
    return text.replace('\\t', '\t').replace('\\n', '\n').replace('\\"', '"').replace('\\\\', '\\')


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def write_int(v, digits, sign):
    if v == -2147483648:
        return "-2147483648"
    s = ""
    if v < 0:
        s, v = "-", -v
    elif sign:
        s = "+"
    digits = min(max(digits, 1), 10)
    return s + str(v).rjust(digits, "0")


def write_fixed(x, d, sign):
    s = ""
    if x < 0:
        s, x = "-", -x
    elif sign:
        s = "+"
    if d < 308:
        r = 2.0
        for _ in range(d):
            r *= 10
        x += 1 / r
    ip = math.floor(x)
    f = x - ip
    s += (str(int(ip)) if ip > 0 else "0") + "."
    for _ in range(min(d, 310)):
        f *= 10
        digit = math.floor(f)
        s += str(digit)
        f -= digit
    return s


def write_exp(x, d, sign):
    bits = struct.unpack('<Q', struct.pack('<d', x))[0]
    if (bits >> 52) & 0x7FF == 0x7FF:
        fraction = bits & ((1 << 52) - 1)
        negative = bits >> 63
        if fraction == 0:
            return "-1.#INF" if negative else "+1.#INF"
        if not negative:
            return "+1.#QNAN"
        return "-1.#IND" if fraction == 1 << 51 else "-1.#QNAN"
    if x == 0:
        return write_fixed(x, d, sign) + "e+000"
    m, e = abs(x), 0
    while m >= 10:
        m *= 0.1
        e += 1
    while m < 1:
        m *= 10
        e -= 1
    if x < 0:
        m = -m
    return write_fixed(m, d, sign) + "e" + write_int(e, 3, True)


def operations(table_h):
    text = open(table_h).read()
    ops = []
    for m in re.finditer(r'^\s*X\((\w+), (\d+), (\w+), (\w)((?:, \(\w+, \w+\))*)\)', text, re.M):
        operands = re.findall(r'\((\w+), (\w+)\)', m.group(5))
        ops.append((m.group(1), int(m.group(2)), operands))
    assert len(ops) == 197, len(ops)
    return ops


def generate(ops, out_dir, base, compilable):
    words = []
    body = []
    data = []
    counts = {"int": 0, "float": 0}
    arrays = {"int": 0, "float": 0}
    labels = 0

    def raise_count(kind, needed):
        counts[kind] = max(counts[kind], needed)

    def int_array(n, values):
        s = "int intArr%d[%d] = {%d" % (n, len(values), values[0])
        for i in range(1, len(values)):
            s += ",%d" % values[i]
            if i % 20 == 19:
                s += "\n"
        data.append(s + "};\n\n")

    def float_array(n, values):
        s = "float floatArr%d[%d] = {\n %sf" % (n, len(values), write_exp(values[0], 9, True))
        for i in range(1, len(values)):
            s += ",%sf" % write_exp(values[i], 9, True)
            if i % 10 == 9:
                s += "\n"
        data.append(s + "\n};\n\n")

    for j, (name, opcode, operands) in enumerate(ops):
        text, values, raises = TEXTS[name]
        words.append(opcode)
        vals = {}
        for p, (kind, oname) in enumerate(operands):
            if kind == "i" and compilable and oname == "light":
                v = j % 8
                words.append(v)
            elif kind in ("i", "I", "F"):
                v = j * 10 + p + 1
                words.append(v)
            elif kind == "f":
                v = f32((j * 10 + p + 1) * 0.37 - 25.0)
                words.append(f32_bits(v))
            elif kind == "C":
                v = (j + p) % (6 if compilable else 7)
                words.append(v)
                v = COMPARISON[v] if v < 6 else ""
            elif kind == "B":
                v = (j + p) % (9 if compilable else 10)
                words.append(v)
                v = BLEND[v] if v < 9 else ""
            elif kind == "S":
                v = (j + p) % (6 if compilable else 7)
                words.append(v)
                v = STENCIL[v] if v < 6 else ""
            elif kind == "P":
                v = 1 + (j + p) % 3 if compilable else (j + p) % 4
                words.append(v)
                v = FACE.get(v, "")
            elif kind == "M":
                v = (j + p) % (3 if compilable else 4)
                words.append(v)
                v = MODE[v] if v < 3 else ""
            elif kind == "b":
                words.append(257)  # only the low byte counts
                v = 1
            else:
                v = None
            vals[oname] = v
        # Placeholder values, in the order the text lists them.
        args = []
        if name == "polygonStipple":
            mask = [(k * 37 + 11) % 256 for k in range(128)]
            words += [struct.unpack('<I', bytes(mask[k:k + 4]))[0] for k in range(0, 128, 4)]
            body.append("\t{\n\t\tunsigned char mask[] = {" + ",".join(str(b) for b in mask) +
                        "};\n\t\tglPolygonStipple(mask);\n\t}\n")
            continue
        if name in ("buildMipmaps", "buildMipmapsBtpc"):
            if name == "buildMipmaps":
                width, height = 2, 3
                size = width * height * 3
                words[-2:] = []
                words += [width, height]
            else:
                size = 5
                words[-1:] = []
                words.append(size)
            payload = bytes((k * 13 + 7 + opcode) % 256 for k in range(size)) + b"\0\0\0"
            payload_words = [struct.unpack('<i', payload[k:k + 4])[0] for k in range(0, size, 4)]
            words += [w & 0xFFFFFFFF for w in payload_words]
            arrays["int"] += 1
            n = arrays["int"]
            if name == "buildMipmaps":
                body.append("\t{\n\t\textern int intArr%d[];\n" % n +
                            "\t\tgluBuild2DMipmaps(GL_TEXTURE_2D, 3, %d, %d, GL_BGR_EXT, GL_UNSIGNED_BYTE, "
                            "(const unsigned char *)intArr%d);\n\t}\n" % (width, height, n))
            else:
                body.append("\t{\n\t\textern int intArr%d[];\n" % n +
                            "\t\tconst bit8 * p = (const bit8 *) intArr%d;\n" % n +
                            "\t\tint nx, ny, bpp;\n" + "\t\tunsigned char * data = 0;\n" +
                            "\t\tPseudoReadSeekFile pf ( CArrRef<bit8> ( p, %d ) );\n" % size +
                            "\t\tif ( dbtpc ( pf, nx, ny, data, bpp ) )\n" +
                            "\t\t\tgluBuild2DMipmaps(GL_TEXTURE_2D, 3, nx, ny, GL_BGR_EXT, GL_UNSIGNED_BYTE, data);\n" +
                            "\t\tdelete[] data;\n\t}\n")
            int_array(n, payload_words)
            continue
        if name == "loadIntArray":
            first, count = vals["first"], 45
            words[-1] = count
            values = [k * 1000003 - 20000000 for k in range(count)]
            words += [v & 0xFFFFFFFF for v in values]
            raise_count("int", first + count)
            arrays["int"] += 1
            n = arrays["int"]
            body.append("\t{\n\t\textern int intArr%d[];\n\t\tfor(int i = 0; i < %d; ++i) intValue[i+%d] = "
                        "intArr%d[i];\n\t}\n" % (n, count, first, n))
            int_array(n, values)
            continue
        if name == "loadFloatArray":
            first, count = 0, 11
            words[-2:] = [first, count]
            values = [f32(k * 1.7 - 3.3) for k in range(count)]
            bits = [f32_bits(v) for v in values]
            if not compilable:
                bits[3] = 0x7F800000  # +infinity
                bits[4] = 0xFFC00000  # the indefinite NaN
            words += bits
            values = [struct.unpack('<f', struct.pack('<I', b))[0] for b in bits]
            raise_count("float", first + count)
            arrays["float"] += 1
            n = arrays["float"]
            body.append("\t{\n\t\textern float floatArr%d[];\n\t\tfor(int i = 0; i < %d; ++i) floatValue[i] = "
                        "floatArr%d[i];\n\t}\n" % (n, count, n))
            float_array(n, values)
            continue
        if name == "getModelviewMatrixReg":
            body.append("\tglGetFloatv(GL_MODELVIEW_MATRIX, &floatValue[%d]);\n" % vals["first"])
            raise_count("float", vals["first"] + 16)
            continue
        if name == "getProjectionMatrixReg":
            body.append("\tglGetFloatv(GL_PROJECTION_MATRIX, &floatValue[%d]);\n" % vals["first"])
            raise_count("float", vals["first"] + 16)
            continue
        if name in ("label", "yieldAt"):
            labels += 1
            vals["k"] = labels
        for item in [s.strip() for s in values.split(",")] if values else []:
            item = item.replace(" text", "").replace(" (its low byte)", "")
            m = re.match(r'(\w+) … (\w+) \+ (\d+)$', item)
            if m:
                args += [vals[m.group(1)] + k for k in range(int(m.group(3)) + 1)]
            elif re.match(r'(\w+) \+ (\d+)$', item):
                a, b = item.split(" + ")
                args.append(vals[a] + int(b))
            else:
                args.append(vals[ALIASES.get(item, item)])
        body.append(c_string(text) % tuple(args))
        if raises:
            kind, rule = [s.strip() for s in raises.split(":")]
            total = sum(vals[t] if t in vals else int(t) for t in rule.split(" + "))
            raise_count(kind, total)
    if compilable:
        # In table order four ifs open blocks; the endIf and the second while close two of them.
        for _ in range(2):
            words.append(174)
            body.append("\t} // endif\n")

    prologue = ('#include "QuorbArray.h"\n#include "PseudoFile.h"\n#include "stdafx.h"\n#include "math.h"\n'
                '#include "gl\\gl.h"\n#include "gl\\glu.h"\n#include "btpc/btpc.h"\n\n'
                'extern void SetTimer(int uElapse);\n\n'
                'void gra_function ()\n{\n\tstatic nat nextStart = 0;\n\tstatic Suite<int> intValue;\n'
                '\tstatic Suite<float> floatValue;\n\tstatic GLUquadric * quadObj = gluNewQuadric();\n'
                '\tgoto start;\nm0:\n')
    epilogue = "\treturn;\nstart:\n"
    if counts["int"]:
        epilogue += "\tif(intValue.size() == 0) intValue.resize(%d);\n" % counts["int"]
    if counts["float"]:
        epilogue += "\tif(floatValue.size() == 0) floatValue.resize(%d);\n" % counts["float"]
    epilogue += "\tswitch(nextStart)\n\t{\n"
    for k in range(labels + 1):
        epilogue += "\t\tcase %d: goto m%d;\n" % (k, k)
    epilogue += "\t}\n}\n\n"

    with open(out_dir + "/" + base + ".cpp.expected", "w", newline="\n") as f:
        f.write(prologue + "".join(body) + epilogue + "".join(data))
    header_text = b"every operation"
    with open(out_dir + "/" + base + ".gra", "wb") as f:
        f.write(struct.pack('<II', 0, len(header_text)) + header_text + struct.pack('<I', 4))
        f.write(b"".join(struct.pack('<I', w & 0xFFFFFFFF) for w in words))


ops = operations(sys.argv[1])
generate(ops, sys.argv[2], "all_operations", False)
generate(ops, sys.argv[2], "compilable", True)
